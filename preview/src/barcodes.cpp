// Barcodes through libzint: the printer's selectors mapped to symbologies, the bars drawn
// in the printer's narrow and wide widths.
#include <zint.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "internal.h"

namespace krompreview::detail {

namespace {

// zint allocates its symbols itself, so they have to go back through ZBarcode_Delete. Held in a
// unique_ptr, the symbol is released on every early return of the render functions.
struct SymbolDeleter {
    void operator()(zint_symbol* s) const { ZBarcode_Delete(s); }
};
using Symbol = std::unique_ptr<zint_symbol, SymbolDeleter>;

// zint packs eight modules into a byte with the lowest bit leftmost, so column 10 is bit 2 of byte
// 1. Label::bits runs the other way, with bit 7 leftmost. Nothing is range-checked here: callers
// keep row below rows and col below width.
bool module_set(const zint_symbol* s, int row, int col) {
    return (s->encoded_data[row][col >> 3] >> (col & 7)) & 1;
}

struct Selector {
    const char* name;
    int symbology;
    int option_2;      // check digit where the symbology takes one
    bool two_widths;   // bars are narrow or wide (the rest: multiples of the narrow width)
};

// Names are compared whole and case-sensitively, so "1" does not catch "1C", and each name may
// stand here only once.
const Selector kSelectors[] = {
    {"0", BARCODE_CODE128, 0, false},   {"1", BARCODE_CODE128, 0, false},
    {"1A", BARCODE_CODE128B, 0, false}, {"1B", BARCODE_CODE128B, 0, false},
    {"1C", BARCODE_CODE128, 0, false},  {"1E", BARCODE_GS1_128, 0, false},
    {"2", BARCODE_C25INTER, 0, true},   {"2C", BARCODE_C25INTER, 1, true},
    {"3", BARCODE_CODE39, 0, true},     {"3C", BARCODE_CODE39, 1, true},
    {"9", BARCODE_CODE93, 0, false},    {"E30", BARCODE_EANX, 0, false},
    {"E32", BARCODE_EANX, 0, false},    {"E35", BARCODE_EANX, 0, false},
    {"E80", BARCODE_EANX, 0, false},    {"E82", BARCODE_EANX, 0, false},
    {"E85", BARCODE_EANX, 0, false},    {"UA0", BARCODE_UPCA, 0, false},
    {"UA2", BARCODE_UPCA, 0, false},    {"UA5", BARCODE_UPCA, 0, false},
    {"UE0", BARCODE_UPCE, 0, false},    {"UE2", BARCODE_UPCE, 0, false},
    {"UE5", BARCODE_UPCE, 0, false},    {"K", BARCODE_CODABAR, 0, true},
    {"P", BARCODE_POSTNET, 0, false},
};

// The human-readable line in the printer's second font, centred under the bars.
void add_human_line(Bitmap& out, const Bitmap& bars, const std::string& text, int dpi, const CodePage& page) {
    // This error stays local, so trouble with the text line is not reported to render_barcode's
    // caller, who gets the bars all the same.
    std::string error;
    Bitmap line = render_resident(text, resident_cell(2, dpi), page, error);
    // The gap grows with resolution: 2 dots at 152 and 203 dpi, 3 at 300, 6 at 600.
    int gap = dpi >= 300 ? dpi / 100 : 2;
    // The picture takes the wider of the two parts, so neither is cut. With bars 101 dots wide and
    // text 80, the text starts at dot 10.
    out = Bitmap(std::max(bars.width, line.width), bars.height + gap + line.height);
    place(out, bars, (out.width - bars.width) / 2, 0, 0, Ink::Black);
    place(out, line, (out.width - line.width) / 2, bars.height + gap, 0, Ink::Black);
}

// Callers show this text to the user, so an empty errtxt is replaced by a general sentence.
std::string encode_error(const zint_symbol* s) {
    return s->errtxt[0] ? std::string(s->errtxt) : std::string("the data cannot be encoded");
}

}  // namespace

// On failure the result is an empty Bitmap with the reason in `error`. `shown` is written only
// once zint has accepted the data. The data is adapted to the symbology first, then encoded, and
// the module pattern is redrawn from the requested dot widths instead of using zint's own picture.
Bitmap render_barcode(const BarcodeRequest& req, std::string& error, std::string& shown) {
    const Selector* sel = nullptr;
    for (const auto& s : kSelectors)
        if (req.selector == s.name) sel = &s;
    if (!sel) {
        error = "unknown barcode selector \"" + printable(req.selector) + "\"";
        return Bitmap();
    }
    Symbol sym(ZBarcode_Create());
    if (!sym) {
        error = "out of memory";
        return Bitmap();
    }
    sym->symbology = sel->symbology;
    sym->option_2 = sel->option_2;
    sym->input_mode = DATA_MODE;
    std::string data = req.data;
    if (sel->symbology == BARCODE_GS1_128) {
        // UCC/EAN-128 data names its application identifiers in parentheses or brackets.
        // Without them the data follows the start's FNC1 as it is.
        sym->input_mode = GS1_MODE | (data.find('(') != std::string::npos ? GS1PARENS_MODE : 0);
        if (data.find('(') == std::string::npos && data.find('[') == std::string::npos) {
            // More than two characters are needed because the first two are presented as the
            // identifier and something must follow them.
            bool printable_ascii = data.size() > 2 && std::all_of(data.begin(), data.end(), [](char c) {
                return c > 0x20 && c < 0x7F && c != '[' && c != ']';
            });
            if (printable_ascii) {
                // zint wants an identifier in brackets, so "0112345" becomes "[01]12345". The
                // brackets are not encoded, and GS1NOCHECK_MODE keeps zint from rejecting content
                // that breaks the identifier's rules.
                data = "[" + data.substr(0, 2) + "]" + data.substr(2);
                sym->input_mode = GS1_MODE | GS1NOCHECK_MODE;
            } else {
                sym->symbology = BARCODE_CODE128;
                sym->input_mode = DATA_MODE;
            }
        }
    }
    // Only the first character decides: "123" becomes "A123A", while "A123B" is left alone. Empty
    // data is not wrapped, so the check below still catches it.
    if (sel->symbology == BARCODE_CODABAR && !data.empty() &&
        !std::strchr("ABCDabcd", data.front()))
        data = "A" + data + "A";  // the printer adds the start and stop characters
    if (data.empty()) {
        error = "no barcode data";
        return Bitmap();
    }
    int rc = ZBarcode_Encode(sym.get(), reinterpret_cast<const unsigned char*>(data.data()),
                             static_cast<int>(data.size()));
    // Return codes below ZINT_ERROR are warnings with a usable symbol, and they pass. The width
    // and row tests protect the table size and the `rows - 1` index used further down.
    if (rc >= ZINT_ERROR || sym->width <= 0 || sym->rows <= 0) {
        error = encode_error(sym.get());
        return Bitmap();
    }
    shown = reinterpret_cast<const char*>(sym->text);
    // Symbologies without a readable text of their own show the data as it was encoded, including
    // characters added above.
    if (shown.empty()) shown = data;

    // Runs of modules become bars and spaces of the printer's widths.
    int narrow = std::max(1, req.narrow), wide = std::max(1, req.wide);
    // One entry more than there are modules, so the right edge of module col can be read as
    // x_of[col + 1], even for the last one.
    std::vector<int> x_of(sym->width + 1, 0);  // dot position of every module boundary
    int x = 0;
    for (int col = 0; col < sym->width;) {
        int row = sym->rows - 1;  // the full-height row (Postnet's short bars are on it too)
        bool set = module_set(sym.get(), row, col);
        int run = 1;
        while (col + run < sym->width && module_set(sym.get(), row, col + run) == set) ++run;
        // With two widths, a run of one module is narrow and any longer run is wide, however many
        // modules zint gave it: narrow 2 and wide 5 turn runs of 1 and 2 into 2 and 5 dots.
        // Otherwise a run of 3 at narrow 2 is 6 dots.
        int dots = sel->two_widths ? (run == 1 ? narrow : wide) : run * narrow;
        // Boundaries inside a run are shared out in whole dots: 5 dots over 2 modules gives x, x +
        // 2 and x + 5. Fills made module by module therefore meet without a gap.
        for (int k = 0; k <= run; ++k) x_of[col + k] = x + (k == run ? dots : dots * k / run);
        x += dots;
        col += run;
    }
    int height = std::max(1, req.height);
    // Tested before the Bitmap is created, so an oversized request costs no picture memory.
    if (!fits(x, height, req.max_bytes)) {
        error = "barcode of " + std::to_string(x) + " x " + std::to_string(height) + " dots is too large to draw";
        return Bitmap();
    }
    Bitmap bars(x, height);
    // Rows share the height by their own heights (Postnet: tall and short bars).
    double total = 0;
    // A row without a positive height counts as 1 here and in the loop below; the two must agree,
    // or the rows would not add up to the full height.
    for (int r = 0; r < sym->rows; ++r) total += sym->row_height[r] > 0 ? sym->row_height[r] : 1;
    double top = 0;
    for (int r = 0; r < sym->rows; ++r) {
        double h = (sym->row_height[r] > 0 ? sym->row_height[r] : 1) / total * height;
        // Rounding the running position, not each row's height, makes a row end exactly where the
        // next begins. Two equal rows in 25 dots cover 0 to 12 and 13 to 24.
        int y0 = static_cast<int>(std::lround(top)), y1 = static_cast<int>(std::lround(top + h));
        top += h;
        for (int col = 0; col < sym->width; ++col)
            if (module_set(sym.get(), r, col))
                fill(bars, x_of[col], y0, x_of[col + 1] - x_of[col], y1 - y0, Ink::Black);
    }
    if (!req.human) return bars;
    Bitmap out;
    add_human_line(out, bars, shown, req.dpi, req.page ? *req.page : default_code_page());
    return out;
}

Bitmap render_pdf417(const Pdf417Request& req, std::string& error) {
    Symbol sym(ZBarcode_Create());
    if (!sym) {
        error = "out of memory";
        return Bitmap();
    }
    sym->symbology = req.truncate ? BARCODE_PDF417COMP : BARCODE_PDF417;
    // Values out of range are not errors: -1 lets zint pick the error level, and 0 lets it pick
    // columns or rows. A request for 40 columns is thus laid out automatically.
    sym->option_1 = req.ecc >= 0 && req.ecc <= 8 ? req.ecc : -1;
    sym->option_2 = req.columns >= 1 && req.columns <= 30 ? req.columns : 0;
    sym->option_3 = req.rows >= 3 && req.rows <= 90 ? req.rows : 0;
    sym->input_mode = DATA_MODE;
    if (req.data.empty()) {
        error = "no PDF417 data";
        return Bitmap();
    }
    int rc = ZBarcode_Encode(sym.get(), reinterpret_cast<const unsigned char*>(req.data.data()),
                             static_cast<int>(req.data.size()));
    if (rc >= ZINT_ERROR || sym->width <= 0 || sym->rows <= 0) {
        error = encode_error(sym.get());
        return Bitmap();
    }
    int mw = std::max(1, req.module_width), rh = std::max(1, req.row_height);
    // The products are formed as long long so that large module sizes cannot wrap around before
    // they are compared with the limit.
    if (!fits(static_cast<long long>(sym->width) * mw, static_cast<long long>(sym->rows) * rh, req.max_bytes)) {
        error = "PDF417 symbol too large to draw";
        return Bitmap();
    }
    Bitmap out(sym->width * mw, sym->rows * rh);
    for (int r = 0; r < sym->rows; ++r)
        for (int c = 0; c < sym->width; ++c)
            if (module_set(sym.get(), r, c)) fill(out, c * mw, r * rh, mw, rh, Ink::Black);
    return out;
}

Bitmap render_maxicode(const MaxiRequest& req, std::string& error) {
    // The symbol is always 1.11 by 1.054 inches.
    int target = static_cast<int>(std::lround(1.11 * req.dpi));
    // Each call builds a fresh symbol, because the scale has to be set before encoding and the
    // first pass is needed to measure the picture at scale 1.
    auto encode = [&](float scale, Symbol& sym) {
        sym.reset(ZBarcode_Create());
        if (!sym) return false;
        sym->symbology = BARCODE_MAXICODE;
        sym->input_mode = DATA_MODE;
        sym->scale = scale;
        // all_of is true for an empty range, so the empty test is what sends a missing postal code
        // to mode 3.
        bool numeric = !req.postal.empty() &&
                       std::all_of(req.postal.begin(), req.postal.end(), [](char c) { return c >= '0' && c <= '9'; });
        // Mode 2 carries a numeric postal code, mode 3 an alphanumeric one.
        sym->option_1 = numeric ? 2 : 3;
        char primary[128];
        // Postal code "12345", country 840 and class 1 give "12345840001". The postal code is cut
        // at nine characters, and the remainders hold the other two to three digits.
        std::snprintf(primary, sizeof primary, "%.9s%03d%03d", req.postal.c_str(), req.country % 1000,
                      req.service_class % 1000);
        // The copy takes the size of zint's field, so the local buffer must never be smaller than
        // it.
        std::memcpy(sym->primary, primary, sizeof sym->primary);
        const std::string& d = req.data.empty() ? std::string(" ") : req.data;
        int rc = ZBarcode_Encode(sym.get(), reinterpret_cast<const unsigned char*>(d.data()),
                                 static_cast<int>(d.size()));
        if (rc >= ZINT_ERROR) {
            error = encode_error(sym.get());
            return false;
        }
        if (ZBarcode_Buffer(sym.get(), 0) >= ZINT_ERROR || !sym->bitmap) {
            error = encode_error(sym.get());
            return false;
        }
        return true;
    };
    Symbol sym;
    if (!encode(1.0f, sym)) return Bitmap();
    // A difference of up to 2 dots is left to the resampling below. If the second encoding fails,
    // the first picture is kept and stretched instead.
    if (sym->bitmap_width > 0 && std::abs(sym->bitmap_width - target) > 2) {
        float scale = static_cast<float>(target) / static_cast<float>(sym->bitmap_width);
        Symbol again;
        if (encode(scale, again)) sym = std::move(again);
    }
    // The encoder's scale comes in steps: the picture is brought to the symbol's real size.
    int w = sym->bitmap_width, h = sym->bitmap_height;
    if (w <= 0 || h <= 0) {
        error = "no MaxiCode picture";
        return Bitmap();
    }
    int tw = target, th = static_cast<int>(std::lround(1.054 * req.dpi));
    Bitmap out(tw, th);
    for (int y = 0; y < th; ++y) {
        // Samples the source at the centre of each target dot: with h 428 and th 214, row 0 reads
        // source row 1. The min keeps the index inside the picture.
        int sy = std::min(h - 1, static_cast<int>((y + 0.5) * h / th));
        for (int x = 0; x < tw; ++x) {
            int sx = std::min(w - 1, static_cast<int>((x + 0.5) * w / tw));
            const unsigned char* p = sym->bitmap + 3 * (static_cast<std::size_t>(sy) * w + sx);
            // The bitmap has three bytes a pixel, so 384 is a mean of 128: grey 127 sums to 381
            // and turns black, grey 128 stays white.
            if (p[0] + p[1] + p[2] < 384) out.set(x, y);
        }
    }
    return out;
}

}  // namespace krompreview::detail
