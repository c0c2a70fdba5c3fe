// Text in the printer's own fonts: the "A" line, plain or showing a printer counter.
#include <winkrom.h>

#include "commands/field_line.h"
#include "commands/fields.h"

namespace krom {

namespace {

class TextHead final : public FieldHead {
public:
    TextHead(int x, int y, int ori, int font, int hor_factor, int ver_factor, int mode)
        : FieldHead(Err::TextVariable, Err::TextMode),
          x_(x), y_(y), ori_(ori), font_(font), hor_(hor_factor), ver_(ver_factor), mode_(upper_letter(mode)) {}

    // The font number is the printer's: no list of fonts is kept here.
    bool arguments_ok() const override { return text_numbers_ok(x_, y_, ori_, hor_, ver_); }
    bool letter_ok() const override { return mode_ == 'N' || mode_ == 'R'; }
    Line& write(Line& line) const override { return text_head(line, x_, y_, ori_, font_, hor_, ver_, mode_); }

private:
    int x_, y_, ori_, font_, hor_, ver_, mode_;
};

}  // namespace

}  // namespace krom

using namespace krom;

extern "C" {

// The plain call writes the data as it stands, double quotes included: callers that
// build the quoting into their data rely on it.
WINKROM_API int K_Prn_Text(int x, int y, int ori, int font, int hor_factor, int ver_factor, int mode,
                           const char* data) {
    return data_field(TextHead(x, y, ori, font, hor_factor, ver_factor, mode), __func__, data, false);
}

WINKROM_API int K_Prn_Text_A(int x, int y, int ori, int font, int hor_factor, int ver_factor, int mode,
                             const char* data) {
    return data_field(TextHead(x, y, ori, font, hor_factor, ver_factor, mode), __func__, data, true);
}

}  // extern "C"
