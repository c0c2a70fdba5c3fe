// The ranges follow zint's manual, symbology by symbology. An option a symbology does not
// read accepts only zint's default, so a value meant for another symbology is reported
// rather than quietly dropped.
#include "options.h"

#include <zint.h>

#include <string>

namespace bclw32 {
namespace {

// An inclusive range of values besides the default; lo > hi: the default only.
struct Range {
    int lo = 1, hi = 0;
    bool holds(int v) const { return v >= lo && v <= hi; }
};

// option_3 carries flags rather than a count for the matrix symbologies: the full-multibyte
// switch (ZINT_FULL_MULTIBYTE) in the low byte and a mask number plus one above it.
struct Third {
    Range plain;            // a plain number (the low byte and nothing above)
    bool multibyte = false; // ZINT_FULL_MULTIBYTE may be set
    int masks = 0;          // mask numbers 0..masks-1 may be chosen
    bool holds(int v) const {
        if (plain.holds(v)) return true;
        if (v < 0) return false;
        const int low = v & 0xFF, mask = v >> 8;
        if (low != 0 && !(multibyte && low == ZINT_FULL_MULTIBYTE)) return false;
        return mask <= masks && (low != 0 || mask != 0);
    }
};

struct Accepts {
    Range first, second;
    Third third;
    // zint refuses every other value of the first option with its own text, which then
    // reaches the caller as it stands.
    bool zint_checks_first = false;
};

constexpr Range only(int lo, int hi) { return Range{lo, hi}; }
constexpr Range none() { return Range{}; }

Accepts accepts(int symbology) {
    Accepts a;
    switch (symbology) {
        case BARCODE_CODE11:
        case BARCODE_C25STANDARD:
        case BARCODE_C25INTER:
        case BARCODE_C25IATA:
        case BARCODE_C25LOGIC:
        case BARCODE_C25IND:
        case BARCODE_CODE39:
        case BARCODE_EXCODE39:
        case BARCODE_LOGMARS:
        case BARCODE_CODABAR:
        case BARCODE_CODE93:
            a.second = only(1, 2);  // check digits: add, or add and hide
            break;
        case BARCODE_MSI_PLESSEY:
            a.second = only(1, 16);  // check digit schemes 1..6, plus 10 to hide them
            break;
        case BARCODE_PLESSEY:
        case BARCODE_VIN:
        case BARCODE_PZN:
        case BARCODE_DPD:
            a.second = only(1, 1);
            break;
        case BARCODE_EANX:
        case BARCODE_EANX_CHK:
        case BARCODE_ISBNX:
        case BARCODE_UPCA:
        case BARCODE_UPCA_CHK:
        case BARCODE_UPCE:
        case BARCODE_UPCE_CHK:
            a.second = only(7, 12);  // the gap before an add-on
            break;
        case BARCODE_EANX_CC:
        case BARCODE_UPCA_CC:
        case BARCODE_UPCE_CC:
            a.first = only(1, 3);  // CC-A, CC-B, CC-C
            a.second = only(7, 12);
            break;
        case BARCODE_GS1_128_CC:
        case BARCODE_DBAR_OMN_CC:
        case BARCODE_DBAR_LTD_CC:
        case BARCODE_DBAR_EXP_CC:
        case BARCODE_DBAR_STK_CC:
        case BARCODE_DBAR_OMNSTK_CC:
            a.first = only(1, 3);
            break;
        case BARCODE_DBAR_EXPSTK_CC:
            a.first = only(1, 3);
            a.second = only(1, 11);  // segment pairs a row
            break;
        case BARCODE_DBAR_EXPSTK:
            a.second = only(1, 11);
            break;
        case BARCODE_CODE16K:
            a.first = only(1, 16);  // rows
            break;
        case BARCODE_CODE49:
            a.first = only(1, 8);
            break;
        case BARCODE_CODABLOCKF:
        case BARCODE_HIBC_BLOCKF:
            a.first = only(1, 44);   // rows
            a.second = only(9, 67);  // columns
            break;
        case BARCODE_PDF417:
        case BARCODE_PDF417COMP:
        case BARCODE_HIBC_PDF:
            a.first = only(0, 8);    // error level
            a.second = only(1, 30);  // data columns
            a.third.plain = only(3, 90);  // rows
            break;
        case BARCODE_MICROPDF417:
        case BARCODE_HIBC_MICPDF:
            a.second = only(1, 4);
            break;
        case BARCODE_MAXICODE:
            a.first = only(2, 6);  // mode
            a.zint_checks_first = true;
            a.second = only(1, 100);  // structured carrier message version plus one
            break;
        case BARCODE_QRCODE:
        case BARCODE_HIBC_QR:
            a.first = only(1, 4);
            a.second = only(1, 40);
            a.third = Third{none(), true, 8};
            break;
        case BARCODE_UPNQR:
            a.third = Third{none(), false, 8};
            break;
        case BARCODE_MICROQR:
            a.first = only(1, 4);
            a.second = only(1, 4);
            a.third = Third{none(), true, 4};
            break;
        case BARCODE_RMQR:
            a.first = only(1, 4);
            a.second = only(1, 38);
            a.third = Third{none(), true, 0};
            break;
        case BARCODE_DATAMATRIX:
        case BARCODE_HIBC_DM:
            a.second = only(1, 48);  // symbol size
            a.third.plain = only(DM_SQUARE, DM_DMRE);
            break;
        case BARCODE_AZTEC:
        case BARCODE_HIBC_AZTEC:
            a.first = only(1, 4);
            a.second = only(1, 36);
            break;
        case BARCODE_DOTCODE:
            a.second = only(1, 200);  // columns
            a.third = Third{none(), false, 8};
            break;
        case BARCODE_HANXIN:
            a.first = only(1, 4);
            a.second = only(1, 84);
            a.third = Third{none(), true, 4};
            break;
        case BARCODE_GRIDMATRIX:
            a.first = only(1, 5);
            a.second = only(1, 13);
            a.third = Third{none(), true, 0};
            break;
        case BARCODE_ULTRA:
            a.first = only(1, 6);  // error correction EC0..EC5
            a.second = only(1, 2);  // revision
            a.third.plain = only(ULTRA_COMPRESSION, ULTRA_COMPRESSION);
            break;
        case BARCODE_CHANNEL:
            a.second = only(3, 8);
            break;
        case BARCODE_CODEONE:
            a.second = only(1, 10);  // versions A..H, S and T
            break;
        case BARCODE_DAFT:
            a.second = only(1, 100);  // tracker ratio in per cent
            break;
        default:
            break;  // reads none of them
    }
    return a;
}

std::string range_text(const Range& r) {
    if (r.lo > r.hi) return "0";
    return "0 or " + std::to_string(r.lo) + (r.lo == r.hi ? "" : " to " + std::to_string(r.hi));
}

// The input modes zint knows: data, UTF-8 or GS1, with its flags.
constexpr int kInputFlags = ESCAPE_MODE | GS1PARENS_MODE | GS1NOCHECK_MODE | HEIGHTPERROW_MODE | FAST_MODE;

}  // namespace

std::string refused_options(int symbology, int option_1, int option_2, int option_3, int input_mode) {
    const Accepts a = accepts(symbology);
    const std::string of = " for symbology " + std::to_string(symbology) + ".";
    // -1 is zint's own default of the first option.
    if (option_1 != -1 && option_1 != 0 && !a.first.holds(option_1) && !a.zint_checks_first) {
        return "Option 1 (d4) must be " + range_text(a.first) + of;
    }
    if (option_2 != 0 && !a.second.holds(option_2)) return "Option 2 (d5) must be " + range_text(a.second) + of;
    if (option_3 != 0 && !a.third.holds(option_3)) {
        const bool flags = a.third.multibyte || a.third.masks > 0;
        return "Option 3 (d6) must be " + (flags ? std::string("0, a mask or the multibyte flag") : range_text(a.third.plain)) + of;
    }
    if (input_mode < 0 || (input_mode & 7) > GS1_MODE || (input_mode & ~(7 | kInputFlags)) != 0) {
        return "The input mode (d8) is not one of zint's.";
    }
    return {};
}

}  // namespace bclw32
