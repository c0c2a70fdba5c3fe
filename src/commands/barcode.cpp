// Linear barcodes: the "B" line, plain or showing a printer counter.
#include <winkrom.h>

#include "commands/field_line.h"
#include "commands/fields.h"

namespace krom {

namespace {

class BarcodeHead final : public FieldHead {
public:
    BarcodeHead(int x, int y, int ori, const char* type, int narrow, int wide, int height, int human)
        : FieldHead(Err::BarcodeVariable, Err::BarcodeHuman),
          x_(x), y_(y), ori_(ori), type_(type), narrow_(narrow), wide_(wide), height_(height),
          human_(upper_letter(human)) {}

    // The selector is the printer's and goes into the line unquoted: it is not checked
    // against a list, but it must be there and stay on one line.
    bool arguments_ok() const override {
        return barcode_numbers_ok(x_, y_, ori_, narrow_, wide_, height_) && type_ != nullptr &&
               !holds_line_break(type_);
    }
    bool letter_ok() const override { return human_ == 'B' || human_ == 'N'; }
    Line& write(Line& line) const override {
        return barcode_head(line, x_, y_, ori_, type_, narrow_, wide_, height_, human_);
    }

private:
    int x_, y_, ori_;
    const char* type_;
    int narrow_, wide_, height_, human_;
};

}  // namespace

}  // namespace krom

using namespace krom;

extern "C" {

WINKROM_API int K_Prn_Barcode(int x, int y, int ori, const char* type, int narrow, int wide, int height, int human,
                              const char* data) {
    return data_field(BarcodeHead(x, y, ori, type, narrow, wide, height, human), __func__, data, false);
}

WINKROM_API int K_Prn_Barcode_A(int x, int y, int ori, const char* type, int narrow, int wide, int height,
                                int human, const char* data) {
    return data_field(BarcodeHead(x, y, ori, type, narrow, wide, height, human), __func__, data, true);
}

}  // extern "C"
