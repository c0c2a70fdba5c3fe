// The heads of the text and barcode lines, up to the data field, with their checks and
// codes. The plain, TIRVEX and form calls of each family build the same head; only the
// codes they report differ.
#pragma once

#include "commands/fields.h"
#include "session/buffer.h"
#include "session/errors.h"

namespace krom {

// What sets a text field apart from a barcode field: the checks of the arguments before
// the data, the mode or human letter, the codes for both, and the head of the line.
class FieldHead {
public:
    FieldHead(Err bad_arguments, Err bad_letter) : bad_arguments(bad_arguments), bad_letter(bad_letter) {}
    virtual ~FieldHead() = default;

    virtual bool arguments_ok() const = 0;
    virtual bool letter_ok() const = 0;          // the upper-cased mode or human letter
    virtual Line& write(Line& line) const = 0;   // "A..." or "B..." up to the comma before the data

    const Err bad_arguments;
    const Err bad_letter;
};

// The "A" line of text in the printer's fonts. The font number is the printer's: no list
// of fonts is kept here.
class TextHead final : public FieldHead {
public:
    TextHead(Err bad_arguments, Err bad_letter, int x, int y, int ori, int font, int hor_factor, int ver_factor,
             int mode)
        : FieldHead(bad_arguments, bad_letter),
          x_(x), y_(y), ori_(ori), font_(font), hor_(hor_factor), ver_(ver_factor), mode_(upper_letter(mode)) {}

    bool arguments_ok() const override { return text_numbers_ok(x_, y_, ori_, hor_, ver_); }
    bool letter_ok() const override { return mode_ == 'N' || mode_ == 'R'; }
    Line& write(Line& line) const override { return text_head(line, x_, y_, ori_, font_, hor_, ver_, mode_); }

private:
    int x_, y_, ori_, font_, hor_, ver_, mode_;
};

// The "B" line of a linear barcode. The selector is the printer's and goes into the line
// unquoted: it is not checked against a list, but it must be there and stay on one line.
class BarcodeHead final : public FieldHead {
public:
    BarcodeHead(Err bad_arguments, Err bad_letter, int x, int y, int ori, const char* type, int narrow, int wide,
                int height, int human)
        : FieldHead(bad_arguments, bad_letter),
          x_(x), y_(y), ori_(ori), type_(type), narrow_(narrow), wide_(wide), height_(height),
          human_(upper_letter(human)) {}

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

}  // namespace krom
