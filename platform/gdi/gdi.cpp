/*
 * Keeps device contexts and the objects they hold, and paints pixels and rectangles on 1-bit
 * bitmaps. A context stores plain pointers to its objects; select_object swaps them and counts the
 * holders of non-stock ones, delete_dc gives those counts back, and delete_object refuses while a
 * count is above zero. Drawing finds its target through surface_of, which answers only once a
 * non-stock bitmap is selected, then clips before writing. The process shares the set of live
 * contexts, under a lock, and the uncounted stock objects. Selection counts and pixels are touched
 * without a lock.
 */
#include "gdi/gdi.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <unordered_set>

namespace krom::gdi {
namespace {

// Every context made here, so that a pointer handed back by the calling program can be
// checked before it is used or freed. One set for every session of the process (a
// caller's context may serve several), under its own lock.
struct LiveContexts {
    std::mutex lock;
    std::unordered_set<const void*> set;
};

// Built on the first call, which C++ makes safe between threads, so no context can be registered
// before the set exists.
LiveContexts& live_contexts() {
    static LiveContexts contexts;
    return contexts;
}

// Growing the set can run out of memory; that becomes false here, because nothing in this
// interface throws.
bool register_dc(KromDC* dc) {
    try {
        const std::lock_guard<std::mutex> hold(live_contexts().lock);
        live_contexts().set.insert(dc);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

KromDC* new_dc(DcOwner owner) {
    KromDC* dc = new (std::nothrow) KromDC;
    if (dc == nullptr) return nullptr;
    dc->owner = owner;
    // A context that cannot be registered is freed again: is_live_dc would not know it, so
    // delete_dc would refuse it.
    if (!register_dc(dc)) {
        delete dc;
        return nullptr;
    }
    return dc;
}

// A bitmap to draw on: a memory context's own bitmap, not the 1 x 1 placeholder that a
// fresh memory context holds.
MonoBitmap* surface_of(const KromDC* dc) {
    if (dc == nullptr || dc->bitmap == nullptr || dc->bitmap->is_stock()) return nullptr;
    return dc->bitmap;
}

MonoBitmap& placeholder_bitmap() {
    // One black pixel in a 2-byte row. Marked as stock, it can sit in many memory contexts at
    // once, and surface_of refuses to draw on it.
    static MonoBitmap bitmap(1, 1, std::vector<std::uint8_t>(MonoBitmap::even_row_bytes(1), 0), true);
    return bitmap;
}

template <typename T>
T* make_object(auto&&... args) {
    try {
        return new T(std::forward<decltype(args)>(args)...);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace

// Single pixels up to the first byte boundary, single pixels back from the end to the last one,
// then whole bytes between. For x0 = 3 and x1 = 21, pixels 3 to 7 and 20 to 16 are put singly and
// one byte, at offset 1, is set. A span inside one byte, such as 2 to 5, is used up by the first
// loop, and an empty span writes nothing.
void fill_span(MonoBitmap& bitmap, int y, int x0, int x1, bool black) {
    std::uint8_t* row = bitmap.row(y);
    while (x0 < x1 && (x0 & 7) != 0) bitmap.put(x0++, y, black);
    while (x1 > x0 && (x1 & 7) != 0) bitmap.put(--x1, y, black);
    if (x0 < x1) std::memset(row + (x0 >> 3), black ? 0x00 : 0xFF, static_cast<std::size_t>((x1 - x0) >> 3));
}

MonoBitmap* drawing_bitmap(const KromDC* dc) { return surface_of(dc); }

KromDC* create_dc(DcOwner owner) { return new_dc(owner); }

bool attach_device(KromDC* dc, int dpi, const std::string& device_name) {
    if (dc == nullptr || dpi < 1) return false;
    try {
        // The copy of the name can fail, so it comes before dpi is touched: on failure the context
        // has the same resolution as before.
        dc->device_name = device_name;
    } catch (const std::bad_alloc&) {
        return false;
    }
    dc->dpi = dpi;
    return true;
}

// The resolution alone marks a device. A memory context copies it when made, so it can serve as
// the reference for further contexts and bitmaps.
bool has_device(const KromDC* dc) { return dc != nullptr && dc->dpi > 0; }

KromDC* create_virtual_dc(int dpi, DcOwner owner) {
    if (dpi < 1) return nullptr;
    KromDC* dc = new_dc(owner);
    if (dc != nullptr) dc->dpi = dpi;
    return dc;
}

KromDC* create_compatible_dc(const KromDC* reference) {
    if (!has_device(reference)) return nullptr;
    KromDC* dc = new_dc(DcOwner::Library);
    if (dc == nullptr) return nullptr;
    // Must be set before the bitmap is selected, since select_object turns a bitmap away from a
    // context that is not a memory context.
    dc->memory = true;
    dc->dpi = reference->dpi;
    select_object(dc, &placeholder_bitmap());
    select_object(dc, stock_object(StockObject::BlackPen));
    select_object(dc, stock_object(StockObject::WhiteBrush));
    select_object(dc, stock_object(StockObject::SystemFont));
    return dc;
}

bool delete_dc(KromDC* dc) {
    if (!is_live_dc(dc)) return false;
    // Without this the objects would keep counting a context that is gone, and delete_object would
    // refuse them for good. Stock objects were never counted, so they are passed over.
    for (GdiObject* held : {static_cast<GdiObject*>(dc->bitmap), static_cast<GdiObject*>(dc->pen),
                            static_cast<GdiObject*>(dc->brush), static_cast<GdiObject*>(dc->font)}) {
        if (held != nullptr && !held->is_stock()) --held->selections_;
    }
    {
        // Taken out of the set before the storage is freed: the allocator may give the same
        // address to a new context, whose entry a later erase would remove.
        const std::lock_guard<std::mutex> hold(live_contexts().lock);
        live_contexts().set.erase(dc);
    }
    delete dc;
    return true;
}

bool is_live_dc(const void* p) {
    if (p == nullptr) return false;
    const std::lock_guard<std::mutex> hold(live_contexts().lock);
    return live_contexts().set.count(p) != 0;
}

int device_dpi(const KromDC* dc) { return dc == nullptr ? 0 : dc->dpi; }

MonoBitmap* create_compatible_bitmap(const KromDC* reference, int width, int height) {
    if (!has_device(reference) || width < 1 || height < 1) return nullptr;
    // Every length the library hands on is 32 bits, so no bitmap needs more bytes than that.
    const std::uint64_t bytes = std::uint64_t{MonoBitmap::even_row_bytes(width)} * static_cast<std::uint64_t>(height);
    // Example: a width of 203 gives rows of (203 + 15) / 16 * 2 = 26 bytes, so 24 rows take 624.
    // The product is formed in 64 bits so that the comparison sees its full size.
    if (bytes > std::numeric_limits<std::uint32_t>::max()) return nullptr;
    const auto row = MonoBitmap::even_row_bytes(width);
    try {
        return new MonoBitmap(width, height, std::vector<std::uint8_t>(row * static_cast<std::size_t>(height), 0));
    } catch (const std::bad_alloc&) {
        return nullptr;
    } catch (const std::length_error&) {
        // The vector reports a count beyond its own maximum this way rather than as a failed
        // allocation.
        return nullptr;
    }
}

Pen* create_pen(PenStyle style, int width, Color color) {
    if (width < 0) return nullptr;
    return make_object<Pen>(style, width, color);
}

Brush* create_brush(BrushStyle style, Color color) { return make_object<Brush>(style, color); }

Font* create_font(const LogicalFont& request) {
    try {
        // Copying the request copies its face name too, which may allocate, so the copy happens
        // inside the try.
        return new Font(request);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

GdiObject* stock_object(StockObject which) {
    static Brush white_brush(BrushStyle::Solid, kWhite, true);
    static Brush black_brush(BrushStyle::Solid, kBlack, true);
    static Brush null_brush(BrushStyle::Null, kBlack, true);
    static Pen white_pen(PenStyle::Solid, 1, kWhite, true);
    static Pen black_pen(PenStyle::Solid, 1, kBlack, true);
    static Pen null_pen(PenStyle::Null, 1, kBlack, true);
    static Font system_font(LogicalFont{}, true);
    switch (which) {
        case StockObject::WhiteBrush: return &white_brush;
        case StockObject::BlackBrush: return &black_brush;
        case StockObject::NullBrush: return &null_brush;
        case StockObject::WhitePen: return &white_pen;
        case StockObject::BlackPen: return &black_pen;
        case StockObject::NullPen: return &null_pen;
        case StockObject::SystemFont: return &system_font;
    }
    return nullptr;
}

GdiObject* select_object(KromDC* dc, GdiObject* object) {
    if (dc == nullptr || object == nullptr) return nullptr;
    GdiObject* previous = nullptr;
    switch (object->kind()) {
        case ObjectKind::Bitmap: {
            auto* bitmap = static_cast<MonoBitmap*>(object);
            if (!dc->memory) return nullptr;
            // Selecting the bitmap already held is a success that changes nothing; without this
            // line the count check below would refuse it, as its own selection makes the count 1.
            if (dc->bitmap == bitmap) return bitmap;
            // A bitmap is drawn on through one context only.
            if (!bitmap->is_stock() && bitmap->selections_ > 0) return nullptr;
            previous = dc->bitmap;
            dc->bitmap = bitmap;
            break;
        }
        case ObjectKind::Pen:
            previous = dc->pen;
            dc->pen = static_cast<Pen*>(object);
            break;
        case ObjectKind::Brush:
            previous = dc->brush;
            dc->brush = static_cast<Brush*>(object);
            break;
        case ObjectKind::Font:
            previous = dc->font;
            dc->font = static_cast<Font*>(object);
            break;
    }
    // Stock objects serve every session at once and are never deleted: they keep no count.
    if (!object->is_stock()) ++object->selections_;
    // Selecting a pen, brush or font that is already held raises its count and lowers it again
    // here, leaving it unchanged.
    if (previous != nullptr && !previous->is_stock()) --previous->selections_;
    return previous;
}

bool delete_object(GdiObject* object) {
    if (object == nullptr) return false;
    if (object->is_stock()) return true;
    if (object->selections() > 0) return false;
    // The virtual destructor frees the derived part as well, such as a font's realisation.
    delete object;
    return true;
}

bool pat_blt(KromDC* dc, int x, int y, int width, int height) {
    MonoBitmap* bitmap = surface_of(dc);
    if (bitmap == nullptr || dc->brush == nullptr) return false;
    if (dc->brush->style == BrushStyle::Null) return true;
    // Work in 64 bits so that a far-off rectangle cannot wrap into the bitmap.
    const long long x0 = std::max<long long>(x, 0);
    const long long y0 = std::max<long long>(y, 0);
    const long long x1 = std::min<long long>(static_cast<long long>(x) + width, bitmap->width());
    const long long y1 = std::min<long long>(static_cast<long long>(y) + height, bitmap->height());
    // Nothing left after clipping still counts as success. With x = -5 and width 20 on a 100-dot
    // bitmap, columns 0 to 14 are filled; a negative width puts the end before the start, so
    // nothing is drawn.
    if (x0 >= x1 || y0 >= y1) return true;
    const bool black = is_black(dc->brush->color);
    for (long long row = y0; row < y1; ++row) {
        fill_span(*bitmap, static_cast<int>(row), static_cast<int>(x0), static_cast<int>(x1), black);
    }
    return true;
}

Color set_pixel(KromDC* dc, int x, int y, Color color) {
    MonoBitmap* bitmap = surface_of(dc);
    // The bounds are tested here because put indexes the bits without any check.
    if (bitmap == nullptr || x < 0 || y < 0 || x >= bitmap->width() || y >= bitmap->height()) return kInvalidColor;
    const bool black = is_black(color);
    bitmap->put(x, y, black);
    return black ? kBlack : kWhite;
}

Color get_pixel(const KromDC* dc, int x, int y) {
    const MonoBitmap* bitmap = surface_of(dc);
    if (bitmap == nullptr || x < 0 || y < 0 || x >= bitmap->width() || y >= bitmap->height()) return kInvalidColor;
    return bitmap->white_at(x, y) ? kWhite : kBlack;
}

// The colour is kept as given, not reduced to black or white, so handing the returned value back
// restores the earlier state exactly. The context must not be null; the same holds for the next
// two setters.
Color set_text_color(KromDC* dc, Color color) {
    const Color previous = dc->text_color;
    dc->text_color = color;
    return previous;
}

Color set_background_color(KromDC* dc, Color color) {
    const Color previous = dc->background_color;
    dc->background_color = color;
    return previous;
}

BackgroundMode set_background_mode(KromDC* dc, BackgroundMode mode) {
    const BackgroundMode previous = dc->background_mode;
    dc->background_mode = mode;
    return previous;
}

BitmapSize get_object(const MonoBitmap* bitmap) {
    BitmapSize size;
    // A null bitmap gives zero sizes, while planes and bits per pixel stay 1.
    if (bitmap == nullptr) return size;
    size.width = bitmap->width();
    size.height = bitmap->height();
    size.width_bytes = bitmap->width_bytes();
    return size;
}

std::size_t get_bitmap_bits(const MonoBitmap* bitmap, std::size_t count, void* out) {
    if (bitmap == nullptr || out == nullptr) return 0;
    // The count is in bytes and need not end on a row: a 24 x 24 bitmap has 4-byte rows, 96 bytes
    // in all, so a count of 10 copies two rows and half of the third.
    const std::size_t n = std::min(count, bitmap->bits().size());
    if (n != 0) std::memcpy(out, bitmap->bits().data(), n);
    return n;
}

}  // namespace krom::gdi
