#include "gdi/shapes.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace krom::gdi {
namespace {

using i128 = __int128;

// No rectangle side beyond this: it keeps the exact arithmetic below inside 128 bits.
constexpr long long kMaxEllipseSide = 1LL << 24;

long long floor_div2(long long v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); }

long long isqrt(long long v) {
    if (v <= 0) return 0;
    auto r = static_cast<long long>(std::sqrt(static_cast<double>(v)));
    while (r > 0 && r * r > v) --r;
    while ((r + 1) * (r + 1) <= v) ++r;
    return r;
}

struct Span {
    long long lo = 1, hi = 0;  // pixels lo..hi; empty when lo > hi
    bool empty() const { return lo > hi; }
};

// The filled ellipse inscribed in [l, r) x [t, b): per row, the pixels whose centres lie
// inside it (on the curve counts as inside). Offsets from the centre are doubled so that
// the centre of every pixel is a whole number.
class EllipseRows {
public:
    EllipseRows(long long l, long long t, long long r, long long b)
        : l_(l), t_(t), b_(b), ra_(r - l), rb_(b - t), ra2_(i128{ra_} * ra_), rb2_(i128{rb_} * rb_) {}

    Span row(long long y) const {
        if (y < t_ || y >= b_) return {};
        const long long Y = 2 * y + 1 - (t_ + b_);
        auto inside = [&](long long X) { return i128{X} * X * rb2_ + i128{Y} * Y * ra2_ <= ra2_ * rb2_; };
        const double q = static_cast<double>(ra_) * static_cast<double>(ra_) *
                         (1.0 - static_cast<double>(Y) * static_cast<double>(Y) /
                                    (static_cast<double>(rb_) * static_cast<double>(rb_)));
        auto xmax = static_cast<long long>(std::floor(std::sqrt(std::max(q, 0.0))));
        while (inside(xmax + 1)) ++xmax;
        while (xmax >= 0 && !inside(xmax)) --xmax;
        if (xmax < 0) return {};
        // X = 2x + 1 - (l + r) for pixel x; r = l + ra.
        const long long sum = 2 * l_ + ra_ - 1;
        return {-floor_div2(-(sum - xmax)), floor_div2(sum + xmax)};
    }

    // The pixels of row y that a disc of radius t around them keeps inside the ellipse: what
    // is left inside an outline t pixels thick. A radius of 1 leaves out exactly the pixels
    // with a neighbour outside, so a one-pixel outline is one pixel thin.
    Span inner(long long y, long long t) const {
        Span s{LLONG_MIN, LLONG_MAX};
        for (long long dy = -t; dy <= t; ++dy) {
            const Span o = row(y + dy);
            if (o.empty()) return {};
            const long long w = isqrt(t * t - dy * dy);
            s.lo = std::max(s.lo, o.lo + w);
            s.hi = std::min(s.hi, o.hi - w);
            if (s.empty()) return {};
        }
        return s;
    }

private:
    long long l_, t_, b_, ra_, rb_;
    i128 ra2_, rb2_;
};

void paint(MonoBitmap& bitmap, long long y, long long lo, long long hi, bool black) {
    lo = std::max(lo, 0LL);
    hi = std::min(hi, static_cast<long long>(bitmap.width()) - 1);
    if (lo <= hi) fill_span(bitmap, static_cast<int>(y), static_cast<int>(lo), static_cast<int>(hi) + 1, black);
}

void plot(MonoBitmap& bitmap, long long x, long long y, bool black) {
    if (x >= 0 && y >= 0 && x < bitmap.width() && y < bitmap.height()) {
        bitmap.put(static_cast<int>(x), static_cast<int>(y), black);
    }
}

// One pixel per step along the longer axis, the other coordinate rounded half up in
// distance from the start, so a line and its mirror image light mirrored pixels.
void thin_line(MonoBitmap& bitmap, long long x0, long long y0, long long x1, long long y1, bool black) {
    const long long dx = x1 - x0, dy = y1 - y0;
    const long long adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
    const long long n = std::max(adx, ady);
    if (n == 0) return;
    const bool x_major = adx >= ady;
    const long long major0 = x_major ? x0 : y0, minor0 = x_major ? y0 : x0;
    const long long smajor = (x_major ? dx : dy) < 0 ? -1 : 1;
    const long long sminor = (x_major ? dy : dx) < 0 ? -1 : 1;
    const long long aminor = x_major ? ady : adx;
    const long long limit = x_major ? bitmap.width() : bitmap.height();
    // Only the steps whose longer-axis coordinate falls on the bitmap.
    long long i_lo = 0, i_hi = n - 1;
    if (smajor > 0) {
        i_lo = std::max(i_lo, -major0);
        i_hi = std::min(i_hi, limit - 1 - major0);
    } else {
        i_lo = std::max(i_lo, major0 - (limit - 1));
        i_hi = std::min(i_hi, major0);
    }
    for (long long i = i_lo; i <= i_hi; ++i) {
        const auto off = static_cast<long long>((i128{2} * i * aminor + n) / (i128{2} * n));
        const long long major = major0 + smajor * i, minor = minor0 + sminor * off;
        if (x_major) plot(bitmap, major, minor, black);
        else plot(bitmap, minor, major, black);
    }
}

// Whether the pixel centre p lies on the stroke of radius r/2 around the segment a..b, all
// coordinates doubled. Exact in 128-bit integers for every coordinate the bitmap can hold;
// far-off end points and huge widths are worked in long double, where a tie no longer
// matters.
template <typename N>
bool on_stroke(N px, N py, N ax, N ay, N bx, N by, N r) {
    const N vx = bx - ax, vy = by - ay, wx = px - ax, wy = py - ay;
    const N length2 = vx * vx + vy * vy, proj = wx * vx + wy * vy;
    N d2, limit, nx, ny;
    if (length2 == 0 || proj <= 0) {
        nx = wx, ny = wy;
        d2 = nx * nx + ny * ny, limit = r * r;
    } else if (proj >= length2) {
        nx = px - bx, ny = py - by;
        d2 = nx * nx + ny * ny, limit = r * r;
    } else {
        const N cross = wx * vy - wy * vx;
        d2 = cross * cross, limit = r * r * length2;
        // The offset from the segment is cross / length2 times (vy, -vx).
        nx = cross * vy, ny = -(cross * vx);
    }
    if (d2 < limit) return true;
    if (d2 > limit) return false;
    return ny < 0 || (ny == 0 && nx < 0);
}

// Where the horizontal line through the pixel centres at height y crosses the stroke, in
// pixel coordinates of their left edges, roughly: the hull of what it
// cuts from the two end discs and from the band between them. Pixels just beyond are
// looked at too, and each is decided by on_stroke.
Span stroke_row(double y, double x0, double y0, double x1, double y1, double r) {
    double lo = HUGE_VAL, hi = -HUGE_VAL;
    for (const auto& [cx, cy] : {std::pair{x0, y0}, std::pair{x1, y1}}) {
        const double d = y - cy;
        if (std::fabs(d) <= r) {
            const double h = std::sqrt(r * r - d * d);
            lo = std::min(lo, cx - h);
            hi = std::max(hi, cx + h);
        }
    }
    const double vx = x1 - x0, vy = y1 - y0, len = std::hypot(vx, vy);
    if (len > 0) {
        // 0 <= (x - x0) vx + (y - y0) vy <= len^2 and |(x - x0) vy - (y - y0) vx| <= r len,
        // both linear in x.
        double blo = -HUGE_VAL, bhi = HUGE_VAL;
        auto clamp_linear = [&](double a, double b, double from, double to) {
            if (a == 0) {
                if (b < from || b > to) blo = HUGE_VAL, bhi = -HUGE_VAL;
                return;
            }
            double e = (from - b) / a, f = (to - b) / a;
            if (e > f) std::swap(e, f);
            blo = std::max(blo, e);
            bhi = std::min(bhi, f);
        };
        clamp_linear(vx, -x0 * vx + (y - y0) * vy, 0, len * len);
        clamp_linear(vy, -x0 * vy - (y - y0) * vx, -r * len, r * len);
        if (blo <= bhi) {
            lo = std::min(lo, blo);
            hi = std::max(hi, bhi);
        }
    }
    if (lo > hi) return {};
    return {static_cast<long long>(std::max(std::floor(lo), -1e18)) - 1,
            static_cast<long long>(std::min(std::ceil(hi), 1e18)) + 1};
}

void wide_line(MonoBitmap& bitmap, long long x0, long long y0, long long x1, long long y1, long long width,
               bool black) {
    const long long half = width / 2 + 1;
    const long long ylo = std::max(std::min(y0, y1) - half, 0LL);
    const long long yhi = std::min(std::max(y0, y1) + half, static_cast<long long>(bitmap.height()) - 1);
    constexpr long long kExact = 1LL << 28;
    const bool exact = std::max({std::llabs(x0), std::llabs(y0), std::llabs(x1), std::llabs(y1), width}) < kExact / 2;
    const double r = static_cast<double>(width) / 2;
    for (long long y = ylo; y <= yhi; ++y) {
        const Span s = stroke_row(static_cast<double>(y) + 0.5, static_cast<double>(x0), static_cast<double>(y0),
                                  static_cast<double>(x1), static_cast<double>(y1), r);
        long long lo = std::max(s.lo, 0LL);
        long long hi = std::min(s.hi, static_cast<long long>(bitmap.width()) - 1);
        auto on = [&](long long x) {
            return exact ? on_stroke<i128>(2 * x + 1, 2 * y + 1, 2 * x0, 2 * y0, 2 * x1, 2 * y1, width)
                         : on_stroke<long double>(2.0L * x + 1, 2.0L * y + 1, 2.0L * x0, 2.0L * y0, 2.0L * x1,
                                                  2.0L * y1, static_cast<long double>(width));
        };
        // The stroke cuts each row in one run: only its ends need deciding pixel by pixel,
        // and they lie within a few pixels of the rough bounds.
        constexpr long long kEdge = 4;
        while (lo <= hi && lo <= s.lo + kEdge && !on(lo)) ++lo;
        while (hi >= lo && hi >= s.hi - kEdge && !on(hi)) --hi;
        if (lo > hi) continue;
        if (on(lo) && on(hi)) {
            fill_span(bitmap, static_cast<int>(y), static_cast<int>(lo), static_cast<int>(hi) + 1, black);
        } else {
            for (long long x = lo; x <= hi; ++x) {
                if (on(x)) bitmap.put(static_cast<int>(x), static_cast<int>(y), black);
            }
        }
    }
}

}  // namespace

bool ellipse(KromDC* dc, int left, int top, int right, int bottom) {
    MonoBitmap* bitmap = drawing_bitmap(dc);
    if (bitmap == nullptr) return false;
    long long l = std::min(left, right), r = std::max(left, right);
    long long t = std::min(top, bottom), b = std::max(top, bottom);
    const Pen* pen = dc->pen;
    const bool outline = pen != nullptr && pen->style != PenStyle::Null;
    const long long thick = outline ? std::max(pen->width, 1) : 0;
    if (outline && pen->style == PenStyle::Solid && thick > 1) {
        // A solid pen's outline is centred on the rectangle's edge.
        const long long half = thick / 2;
        l -= half, t -= half, r += half, b += half;
    }
    if (r - l > kMaxEllipseSide || b - t > kMaxEllipseSide) return false;
    if (r == l || b == t) return true;
    const bool fill = dc->brush != nullptr && dc->brush->style != BrushStyle::Null;
    const bool fill_black = fill && is_black(dc->brush->color);
    const bool pen_black = outline && is_black(pen->color);
    // An outline at least half as thick as the ellipse is narrow leaves no inside.
    const bool has_inside = 2 * thick + 1 <= std::min(r - l, b - t);
    const EllipseRows rows(l, t, r, b);
    const long long y_end = std::min(b, static_cast<long long>(bitmap->height()));
    for (long long y = std::max(t, 0LL); y < y_end; ++y) {
        const Span outer = rows.row(y);
        if (outer.empty()) continue;
        const Span inside = !outline ? outer : has_inside ? rows.inner(y, thick) : Span{};
        if (inside.empty()) {
            if (outline) paint(*bitmap, y, outer.lo, outer.hi, pen_black);
            continue;
        }
        if (outline) {
            paint(*bitmap, y, outer.lo, inside.lo - 1, pen_black);
            paint(*bitmap, y, inside.hi + 1, outer.hi, pen_black);
        }
        if (fill) paint(*bitmap, y, inside.lo, inside.hi, fill_black);
    }
    return true;
}

bool move_to(KromDC* dc, int x, int y, Point* previous) {
    if (dc == nullptr) return false;
    if (previous != nullptr) *previous = Point{dc->pos_x, dc->pos_y};
    dc->pos_x = x;
    dc->pos_y = y;
    return true;
}

bool line_to(KromDC* dc, int x, int y) {
    if (dc == nullptr) return false;
    const long long x0 = dc->pos_x, y0 = dc->pos_y;
    dc->pos_x = x;
    dc->pos_y = y;
    MonoBitmap* bitmap = drawing_bitmap(dc);
    if (bitmap == nullptr) return false;
    const Pen* pen = dc->pen;
    if (pen == nullptr || pen->style == PenStyle::Null) return true;
    const bool black = is_black(pen->color);
    if (pen->width <= 1) thin_line(*bitmap, x0, y0, x, y, black);
    else wide_line(*bitmap, x0, y0, x, y, pen->width, black);
    return true;
}

}  // namespace krom::gdi
