// krom-print's label template: a JSON description of one label whose texts and data may
// name columns of the data ({column}), and the two ways of printing it for every row: one
// stored form sent once and then only the values of each row, or each label whole.
#pragma once

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace kprint {

// A fault of the template or of a row, in the user's terms.
struct Error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A text of the template: literal pieces and {column} references.
struct Pattern {
    struct Piece {
        bool column = false;
        std::string text;  // the literal text, or the column's name
        int index = -1;    // the column's place in Template::columns
    };
    std::vector<Piece> pieces;
    std::string source;  // as written in the template
    bool from_data() const;
};

// What a value must be for the field that prints it.
enum class Check { None, Digits, Code39, Ascii, Codabar };

struct Field {
    enum Kind { Text, Barcode, TrueType, SoftFont, Maxi, Pdf417, Symbol, Line, Box, Picture } kind = Text;
    int number = 0;  // 1-based place in "fields"
    std::string type;
    int x = 0, y = 0;
    Pattern data;
    // text in the printer's fonts
    int font = 3, rotation = 0, hor = 1, ver = 1;
    char mode = 'N';
    int clock = 0;  // 1 the printer's date, 2 its time
    bool counter = false;
    int step = 1;
    int length = 0;  // a variable's or counter's width in the stored form
    std::string prompt;
    // barcodes
    std::string selector = "1";
    Check check = Check::None;
    std::vector<int> digits;  // the numbers of digits the symbology takes, empty: any
    std::string symbology_name = "Code 128";
    int narrow = 2, wide = 4, height = 0;
    char human = 'B';
    // TrueType and soft fonts
    int width = 0, weight = 0, italic = 0, underline = 0, strikeout = 0, dpi = 203;
    std::string face, name;
    // MaxiCode and PDF417 drawn by the printer
    int service_class = 0, country = 0, postal = 0;
    int max_width = 400, max_height = 300, ecc = 2, compression = 0, module = 2, bar_height = 8, rows = 0,
        columns = 0, truncate = 0;
    // symbols drawn by the library
    int zint = 58, option_1 = 0, option_2 = 0, option_3 = 0, input_mode = 0, quiet_x = 0, quiet_y = 0;
    Pattern primary;
    // lines and boxes
    int x_end = 0, y_end = 0, thickness = 1;
    char line_mode = 'O';
    // pictures
    Pattern file;
};

struct Template {
    std::string path, dir;
    int width = -1, length = -1, gap = -1, origin_x = -1, origin_y = -1, darkness = -1, speed = -1;
    char direction = 0;
    std::vector<int> date_format, time_format;  // K_Define_Date's / K_Define_Time's arguments
    int dpi = 203;
    int sets = 1;
    Pattern copies;  // "" for 1
    std::string encoding = "CP1252";
    std::string form_name;  // "" derived from the file's name
    bool form_wanted = true;
    std::vector<Field> fields;
    std::vector<std::string> columns;  // every column the template names, in order of first use

    static Template load(const std::string& path);
    static Template parse(const std::string& text, const std::string& path);
};

// The values of one row, in the order of Template::columns.
using Row = std::vector<std::string>;

// A row made ready for printing: every text in the printer's encoding, checked.
struct Prepared {
    std::vector<std::string> data;     // per field: the rendered data
    std::vector<std::string> primary;  // per field: MaxiCode's primary message
    std::vector<std::string> file;     // per field: the picture's file
    int copies = 1;
};

// Prints a template row by row through the label library's current session.
class Printer {
public:
    explicit Printer(const Template& t, int copies_override = 0);

    // Why each label is printed whole ("" when a stored form is used).
    const std::string& per_label_reason() const { return reason_; }
    bool stored_form() const { return reason_.empty(); }
    const std::string& form_name() const { return form_name_; }

    // Checks every value of the row; throws Error naming the column. Calls nothing.
    Prepared prepare(const Row& row) const;
    // Sends one row. Throws Error (with the library's code and cause) when a call fails.
    void print(const Prepared& p);
    // Labels that one print of the row gives.
    int labels(const Prepared& p) const { return p.copies * (stored_form() ? 1 : t_.sets); }

private:
    void settings();
    void describe_form(const Prepared& p);
    void refill(const Prepared& p);
    void whole_label(const Prepared& p);
    void field_whole(const Field& f, const Prepared& p, std::size_t i);
    std::string counter_value(const Field& f, const std::string& start) const;

    const Template& t_;
    int copies_override_;
    std::string reason_, form_name_;
    bool started_ = false;
    long long sets_done_ = 0;  // label sets printed: what the printer's counters counted
    // the stored form: which fields define a value of their own, which refer to one
    enum Role { Static, Define, RefVariable, RefCounter, Clock };
    std::vector<Role> roles_;
    std::vector<int> counter_of_;  // per field: the field defining the counter it refers to
    std::vector<int> counter_no_;  // per field: the printer's number of its counter
};

// Throws Error with the call's name, code and the library's cause when rc is not 0.
void check_call(int rc, const char* call);
// A message handler for K_Set_MessageHandler that keeps the library's message for
// check_call's report instead of writing it.
void keep_message(const char* caption, const char* text, int style, void* user);

}  // namespace kprint
