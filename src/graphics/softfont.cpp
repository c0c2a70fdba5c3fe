// Installed fonts turned into printer soft fonts: one bitmap per character, packed into
// the printer's "ES" download and stored under a one-letter font name, then text printed
// in that font with the printer's own text command.
#include "graphics/softfont.h"

#include <winkrom.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "commands/fields.h"
#include "gdi/font.h"
#include "graphics/reference_dc.h"
#include "session/errors.h"
#include "session/lock.h"
#include "session/state.h"

static_assert(sizeof(KromLogFont) == 60, "the logical-font record is the platform's 60 bytes");

namespace krom {

namespace {

// The download holds single bytes for counts and sizes, and the printer takes less than
// this many bytes of one font.
constexpr std::uint32_t kSoftFontLimit = 51200;
constexpr long long kMaxSide = 65536;
constexpr long long kMaxByte = 255;

bool soft_font_arguments_ok(int x, int y, int rotation, int name, int hor_factor, int ver_factor, const char* data) {
    return x >= 0 && y >= 0 && rotation >= 0 && rotation <= 3 && name >= 'a' && name <= 'z' && hor_factor >= 0 &&
           hor_factor <= 25 && ver_factor >= 0 && ver_factor <= 25 && data != nullptr &&
           // The text is one quoted field of one command line.
           !holds_line_break(data);
}

struct FontDeleter {
    void operator()(gdi::Font* f) const { gdi::delete_object(f); }
};

}  // namespace

gdi::LogicalFont soft_font_request(const KromLogFont& lf) {
    gdi::LogicalFont r;
    r.height = lf.height;
    r.width = lf.width;
    r.escapement = lf.escapement;
    r.orientation = lf.orientation;
    r.weight = lf.weight;
    r.italic = lf.italic;
    r.underline = lf.underline;
    r.strike_out = lf.strike_out;
    r.char_set = lf.char_set;
    r.out_precision = lf.out_precision;
    r.clip_precision = lf.clip_precision;
    r.quality = lf.quality;
    r.pitch_and_family = lf.pitch_and_family;
    // The field is 32 bytes: a name that fills it without a terminator ends at 31.
    r.face_name.assign(lf.face_name, strnlen(lf.face_name, sizeof lf.face_name - 1));
    return r;
}

SoftFontContext::~SoftFontContext() {
    if (dc == nullptr) return;
    if (old_font != nullptr) gdi::select_object(dc, old_font);
    gdi::delete_dc(dc);
}

namespace {

// True when a record of a glyph width dots wide and rows high would take GraphicBuffer to
// the printer's limit: it holds bytes per row x the larger of its rows and the cell height.
bool record_reaches_limit(const SoftFontContext& ctx, long long width, long long rows) {
    const long long row_bytes = (std::max(width, 1LL) + 7) / 8;
    const long long bytes = 3 + row_bytes * std::max(rows, static_cast<long long>(ctx.cell_height));
    return S.GraphicBuffer.length() + bytes >= kSoftFontLimit;
}

}  // namespace

int On_SoftFontChar(SoftFontContext& ctx, int code) {
    const char text[1] = {static_cast<char>(code)};
    gdi::TextSize size;
    gdi::AbcWidths abc;
    if (!gdi::get_text_extent(ctx.dc, text, 1, size)) return kSoftFontNoMemory;
    // The overhangs only widen the glyph: a record past the limit on its advance alone is
    // refused before the character is rasterised.
    if (size.cx >= 1 && size.cy >= 1 && record_reaches_limit(ctx, size.cx, size.cy)) return kSoftFontFull;
    if (!gdi::get_char_abc_widths(ctx.dc, static_cast<unsigned>(code), static_cast<unsigned>(code), &abc)) {
        return kSoftFontNoMemory;
    }
    // Overhangs widen the cell so that no dot is lost; the lead bytes of the double-byte
    // code pages keep their plain advance.
    long long width = size.cx, start = 0;
    if (code < 0x81 || code == 0xFF) {
        if (abc.a < 0) {
            start = -abc.a;
            width = size.cx - static_cast<long long>(abc.a);
        }
        if (abc.c < 0) width -= abc.c;
    }
    const long long rows = size.cy;
    // A glyph with no bytes has no record.
    if (width < 1 || rows < 1) return 0;
    // A record that would take the download to the printer's limit is not drawn at all:
    // the font is refused whatever follows.
    if (record_reaches_limit(ctx, width, rows)) return kSoftFontFull;
    const std::size_t row_bytes = (static_cast<std::size_t>(width) + 7) / 8;
    const std::size_t glyph_bytes = row_bytes * static_cast<std::size_t>(rows);
    const std::size_t padded = row_bytes * static_cast<std::size_t>(ctx.cell_height);
    // The record gives the width in one byte and the printer sizes the record by it.
    if (width > kMaxByte || rows > kMaxByte) ctx.past_a_byte = true;

    gdi::MonoBitmap* bitmap = gdi::create_compatible_bitmap(S.ReferenceDC, static_cast<int>(width), static_cast<int>(rows));
    if (bitmap == nullptr) return kSoftFontTooLarge;
    gdi::GdiObject* old_bitmap = gdi::select_object(ctx.dc, bitmap);
    gdi::GdiObject* old_brush = gdi::select_object(ctx.dc, gdi::stock_object(gdi::StockObject::WhiteBrush));
    gdi::pat_blt(ctx.dc, 0, 0, static_cast<int>(width), static_cast<int>(rows));
    const bool drawn = gdi::text_out(ctx.dc, static_cast<int>(start), 0, text, 1);
    gdi::select_object(ctx.dc, old_brush);
    gdi::select_object(ctx.dc, old_bitmap);

    int rc = drawn ? 0 : kSoftFontNoMemory;
    if (rc == 0) {
        try {
            // The printer's glyph rows: top row first, 1 = black, the bits past the width 0.
            const int w = bitmap->width();
            const std::uint8_t last_mask = (w % 8) == 0 ? 0xFF : static_cast<std::uint8_t>(0xFF << (8 - w % 8));
            std::vector<std::uint8_t> record;
            record.reserve(3 + std::max(glyph_bytes, padded));
            record.push_back(static_cast<std::uint8_t>(code));
            record.push_back(static_cast<std::uint8_t>(width & 0xFF));
            record.push_back(static_cast<std::uint8_t>(row_bytes & 0xFF));
            for (int y = 0; y < bitmap->height(); ++y) {
                const std::uint8_t* row = bitmap->row(y);
                for (std::size_t i = 0; i < row_bytes; ++i) {
                    std::uint8_t b = static_cast<std::uint8_t>(~row[i]);
                    if (i + 1 == row_bytes) b &= last_mask;
                    record.push_back(b);
                }
            }
            // A glyph shorter than the font's cell is padded with blank bytes.
            while (record.size() - 3 < padded) record.push_back(0);
            if (S.GraphicBuffer.append(record.data(), record.size()) != 0) rc = kSoftFontNoMemory;
            if (rc == 0) ++ctx.records;
        } catch (const std::bad_alloc&) {
            rc = kSoftFontNoMemory;
        }
    }
    gdi::delete_object(bitmap);
    return rc;
}

int On_MakeSoftFont(int name, const std::array<bool, 256>& flags, int dpi, gdi::LogicalFont request) {
    // The caller's height is in hundredths of an inch.
    if (request.height > kMaxSide * 100 || request.height < -kMaxSide * 100) return kSoftFontTooLarge;
    const long long height = gdi::mul_div(request.height, dpi, 100);
    if (height > kMaxSide || height < -kMaxSide || request.width > kMaxSide || request.width < -kMaxSide) {
        return kSoftFontTooLarge;
    }
    request.height = static_cast<int>(height);
    if (const int rc = ensure_reference_dc(); rc != 0) return rc;

    std::unique_ptr<gdi::Font, FontDeleter> font(gdi::create_font(request));
    if (!font) return kSoftFontNoMemory;
    SoftFontContext ctx;
    ctx.dc = gdi::create_compatible_dc(S.ReferenceDC);
    if (ctx.dc == nullptr) return kSoftFontNoMemory;
    ctx.old_font = gdi::select_object(ctx.dc, font.get());
    gdi::TextMetrics metrics;
    // No face at all (none installed, or the file fontconfig named is cut or gone) means
    // the font cannot be made; a face beyond the engine's sizes is the caller's height.
    if (!gdi::get_text_metrics(ctx.dc, metrics)) return gdi::font_too_large(ctx.dc) ? kSoftFontTooLarge : kSoftFontNoMemory;
    // The download gives the cell height in one byte, and the printer reads every record
    // by it: a taller cell would be read short and the rest taken as commands. Such a
    // font is refused once its records are known, unless it is too large to send anyway.
    ctx.cell_height = metrics.height;
    ctx.past_a_byte = metrics.height > kMaxByte;

    // The count is filled in once the records are known.
    const std::uint32_t head = S.GraphicBuffer.length();
    const std::uint8_t header[8] = {'E', 'S', '"', static_cast<std::uint8_t>(name), '"', 0, 0,
                                    static_cast<std::uint8_t>(metrics.height & 0xFF)};
    if (S.GraphicBuffer.append(header, sizeof header) != 0) return kSoftFontNoMemory;
    for (int code = 32; code <= 255; ++code) {
        if (!flags[static_cast<std::size_t>(code)]) continue;
        if (const int rc = On_SoftFontChar(ctx, code); rc != 0) return rc;
    }
    if (ctx.past_a_byte) return kSoftFontTooLarge;
    // The printer reads exactly as many records as the header counts.
    S.GraphicBuffer.data()[head + 5] = static_cast<std::uint8_t>(ctx.records);
    return 0;
}

}  // namespace krom

using namespace krom;

extern "C" {

WINKROM_API int K_Prn_Text_SoftFont(int x, int y, int rotation, int name, int hor_factor, int ver_factor,
                                    const char* data) {
    KROM_SESSION_LOCK();
    if (!soft_font_arguments_ok(x, y, rotation, name, hor_factor, ver_factor, data)) {
        return report(Err::SoftFontVariable, __func__);
    }
    Line& line = S.LineBuffer;
    line.cmd("A").num(x).comma().num(y).comma().num(rotation).comma().ch(name).comma().num(hor_factor).comma();
    line.num(ver_factor).raw(",N,").quoted_escaped(data).crlf();
    return line.append_to(S.CommandBuffer);
}

WINKROM_API int K_Make_SoftFont(int x, int y, int rotation, int name, int hor_factor, int ver_factor, int dpi,
                                KromLogFont logFont, const char* data) {
    KROM_SESSION_LOCK();
    // Whatever an earlier picture left in GraphicBuffer is no part of the font: queued in
    // front of it, the printer would read those bytes as commands.
    S.GraphicBuffer.clear();
    const std::uint32_t mark = S.GraphicBuffer.length();
    static const std::uint8_t kCrLf[2] = {'\r', '\n'};
    if (const int rc = S.GraphicBuffer.append(kCrLf, 2); rc != 0) return rc;
    if (!soft_font_arguments_ok(x, y, rotation, name, hor_factor, ver_factor, data) || (dpi != 203 && dpi != 300)) {
        return report(Err::SoftFontVariable, __func__);
    }
    std::array<bool, 256> flags{};
    for (int c = 32; c <= 127; ++c) flags[static_cast<std::size_t>(c)] = true;
    for (const char* p = data; *p != 0; ++p) flags[static_cast<unsigned char>(*p)] = true;

    gdi::LogicalFont request;
    try {
        request = soft_font_request(logFont);
    } catch (const std::bad_alloc&) {
        S.GraphicBuffer.truncate(mark);
        return report(Err::MemoryAlloc, __func__);
    }
    request.escapement = 0;
    if (const char* missing = gdi::missing_font_library()) {
        S.GraphicBuffer.truncate(mark);
        return report_fmt(Err::SoftFontNoFontLibrary, __func__, missing);
    }
    const int made = On_MakeSoftFont(name, flags, dpi, request);
    if (made != 0) {
        // Refused as an argument, the call leaves its CR LF behind like every refusal of
        // an argument does.
        if (made == kSoftFontTooLarge) {
            S.GraphicBuffer.truncate(mark + 2);
            return report(Err::SoftFontVariable, __func__);
        }
        S.GraphicBuffer.truncate(mark);
        if (made == kSoftFontFull) return report(Err::SoftFontSilent, __func__);
        return report(Err::SoftFontMaking, __func__);
    }
    if (S.GraphicBuffer.length() >= kSoftFontLimit) {
        S.GraphicBuffer.truncate(mark);
        return report(Err::SoftFontSilent, __func__);
    }
    const std::uint32_t send_mark = S.SendBuffer.length();
    if (const int rc = S.GraphicBuffer.append(kCrLf, 2); rc != 0) {
        S.GraphicBuffer.truncate(mark);
        return rc;
    }
    if (const int rc = S.SendBuffer.append(S.GraphicBuffer.data(), S.GraphicBuffer.length()); rc != 0) {
        S.GraphicBuffer.truncate(mark);
        return rc;
    }
    const int rc = K_Prn_Text_SoftFont(x, y, rotation, name, hor_factor, ver_factor, data);
    // A font queued without its text line would only be half the call.
    if (rc != 0) S.SendBuffer.truncate(send_mark);
    S.GraphicBuffer.clear();
    return rc;
}

}  // extern "C"
