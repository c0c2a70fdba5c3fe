// The printer model's state, shared by the files of each command family (commands/*.cpp):
// the stream reader, the label settings, the image buffer and the printer's memory.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal.h"
#include "krompreview/preview.h"

namespace krompreview {

namespace detail {

constexpr std::size_t kDefaultMaxLabelBytes = 64u << 20;   // one label picture
constexpr std::size_t kMaxLine = 1u << 20;                 // one command line
constexpr std::size_t kMaxGraphic = 64u << 20;             // one GM download
constexpr std::size_t kMaxMessages = 10000;                // kept until take_messages()
constexpr std::size_t kPrintLabels = 8;                    // label pictures' worth one line may make
constexpr int kMaxFormDepth = 8;                           // forms recalling forms
constexpr long long kMaxFormSteps = 100000;                // form lines run for one line of input
constexpr long long kMaxNumber = 1000000000;


// One piece of a field's data: literal text, or a value the printer fills in.
struct Piece {
    enum Kind { Literal, Variable, Counter, Date, Time } kind = Literal;
    std::string text;   // literal text, the name (V00, C1), or the date or time format
    long long start = -1, count = -1;
};

struct Field {
    enum Kind { Text, Barcode, Maxi, Pdf, Box, Line, Graphic } kind = Text;
    std::string command;
    long long x = 0, y = 0;
    int rotation = 0;
    // text
    Cell cell{0, 0};
    std::shared_ptr<const SoftFont> soft;
    char soft_name = 0;
    int hmul = 1, vmul = 1;
    bool reverse = false;
    const CodePage* page = nullptr;  // the character set selected when the field came
    std::vector<Piece> data;
    // barcodes
    BarcodeRequest barcode;
    MaxiRequest maxi;
    Pdf417Request pdf;
    // boxes and lines
    long long thickness = 0, x2 = 0, y2 = 0, w = 0, h = 0;
    Ink ink = Ink::Black;
    // graphics
    std::string name;
    std::shared_ptr<const Bitmap> graphic;
    // where it came from, for messages while printing
    std::uint64_t offset = 0;
    std::uint32_t line = 0;
    std::string source;
    bool reported = false;
    bool warned_off = false;  // the off-the-label warning is given once
    // a field without printer values is drawn once
    bool fixed = false;
    bool cache_valid = false;
    Bitmap cached;
};

struct Definition {
    bool counter = false;
    long long length = 0;
    char justify = 'N';
    long long step = 0;
    std::string value;
    bool has_value = false;
};

struct StoredLine {
    std::string text;
    std::uint64_t offset;
    std::uint32_t line;
};

// Line parsing shared by the commands (printer.cpp).
bool parse_number(std::string_view s, long long& v);
// Splits at commas, at most max_fields - 1 times: the last field keeps the rest of the line.
std::vector<std::string_view> split(std::string_view s, std::size_t max_fields);
std::string trim(std::string_view s);
// A quoted name ("LOGO") with optional spaces around it; false when it is not quoted.
bool quoted_name(std::string_view s, std::string& name);

// Counters and variables (commands/counter.cpp).
long long step_of(std::string_view s);
std::string step_value(const std::string& value, long long step);
std::string justify(std::string value, long long length, char how);

// The date and time fields (commands/datetime.cpp).
std::string format_clock(const std::string& format, const std::tm& t, bool date);

}  // namespace detail

using namespace detail;

struct Printer::State {
    Options options;
    int dpi = 203;
    std::size_t max_label_bytes = kDefaultMaxLabelBytes;

    // Position in the stream.
    std::uint64_t bytes = 0;
    std::uint32_t line = 1;

    // What the stream reader is in the middle of.
    enum class Mode { Lines, Graphic, SoftFont } mode = Mode::Lines;
    std::string pending;
    std::uint64_t pending_offset = 0;
    std::uint32_t pending_line = 1;
    bool overlong = false;
    // a GM download
    std::string graphic_name;
    std::uint64_t graphic_left = 0;
    std::vector<std::uint8_t> graphic_bytes;
    std::uint64_t binary_offset = 0;
    std::uint32_t binary_line = 0;
    // an ES download: its header, then records of code, width, bytes a row and rows
    std::vector<std::uint8_t> font_bytes;
    std::shared_ptr<SoftFont> font;
    char font_name = 0;
    std::size_t font_need = 0;
    int font_code = -1, font_width = 0, font_row_bytes = 0;
    bool font_tail = false;

    // Label settings.
    long long width = 0, height = 0, ref_x = 0, ref_y = 0;
    bool turned = false;
    std::string date_format = "y4-mn-dd", time_format = "h:m:s";
    const CodePage* code_page_ = &default_code_page();  // the I line's character set

    // The image buffer and the printer's memory. A recalled form's label is cleared once it
    // is printed, so the next recall starts on a clean label.
    std::vector<Field> image;
    bool form_in_image = false;
    bool form_printed = false;  // the form's label was printed (by PA) and is still there
    std::map<std::string, std::shared_ptr<const Bitmap>> graphics;
    std::map<std::string, std::vector<StoredLine>> forms;
    std::array<std::shared_ptr<const SoftFont>, 26> soft{};
    std::map<std::string, Definition> defs;

    // A form being stored (FS ... FE).
    bool storing = false;
    std::string storing_name;
    std::vector<StoredLine> storing_lines;

    // A recalled form waiting for its data (FR, ?, one line per prompt).
    bool recalled = false;
    std::string recall_name;
    std::vector<std::string> prompts;
    std::vector<std::string> answers;
    bool in_data = false;
    std::uint64_t recall_offset = 0;
    std::uint32_t recall_line = 0;

    std::vector<Message> messages;
    std::size_t suppressed = 0;
    // Where each printed label goes (Printer::feed's sink); when it refuses one, the rest of
    // the input is not rendered.
    const LabelSink* sink = nullptr;
    std::uint64_t printed = 0;
    bool hand_on(Label&& l) {
        if (sink && *sink && (*sink)(std::move(l))) return true;
        stopped = true;
        return false;
    }

    // The last render's error is a warning (a symbol that cannot hold its data).
    bool render_warning = false;

    // Work that one line of input may cause through forms and P.
    long long form_steps = 0;
    unsigned long long print_budget = 0;

    // The time budget of the current feed().
    bool budget_on = false;
    bool stopped = false;
    std::chrono::steady_clock::time_point deadline;

    explicit State(const Options& o) : options(o) {
        dpi = o.dpi == 152 || o.dpi == 300 || o.dpi == 600 ? o.dpi : 203;
        if (o.max_label_bytes) max_label_bytes = o.max_label_bytes;
        width = o.width > 0 ? o.width : 4 * dpi;
        height = o.length > 0 ? o.length : 6 * dpi;
    }

    void report(std::uint64_t offset, std::uint32_t ln, std::string text, bool warning = false) {
        if (messages.size() >= kMaxMessages) {
            ++suppressed;
            return;
        }
        messages.push_back({offset, ln, std::move(text), warning});
    }
    // What the printer takes but prints otherwise than the stream seems to mean.
    void warn(std::uint64_t offset, std::uint32_t ln, std::string text) { report(offset, ln, std::move(text), true); }
    void report_line(std::uint64_t offset, std::uint32_t ln, const std::string& what, std::string_view l,
                     bool warning = false) {
        report(offset, ln, what + ": \"" + printable(l) + "\"", warning);
    }
    void warn_line(std::uint64_t offset, std::uint32_t ln, const std::string& what, std::string_view l) {
        report_line(offset, ln, what, l, true);
    }

    // ---- the stream (printer.cpp) ------------------------------------------------------------
    void feed(const std::uint8_t* data, std::size_t size);
    void advance(std::uint8_t b);
    void count_lines(const std::uint8_t* p, std::size_t n);
    bool over_budget();
    void end_of_line();
    void finish();
    void command(std::string_view l, std::uint64_t off, std::uint32_t ln, int depth);

    // ---- label settings: N q Q R D S Z J U O I Y (commands/settings.cpp) ------------------------
    // False when the line is no settings command the printer knows.
    bool setting(std::string_view s, std::uint64_t off, std::uint32_t ln);

    // ---- field data (commands/fields.cpp) --------------------------------------------------
    bool field_data(std::string_view s, std::vector<Piece>& out, std::string& error);
    static bool has_values(const std::vector<Piece>& data);
    void add_field(Field f);
    std::string value_of(const Piece& p, const std::tm& now, std::vector<std::pair<std::string, std::string>>* seen);

    // ---- V and C (commands/counter.cpp) ------------------------------------------------------
    bool definition(std::string_view s, std::uint64_t off, std::uint32_t ln);

    // ---- TD and TT (commands/datetime.cpp) ---------------------------------------------------
    bool clock_format(std::string_view s);
    std::tm clock_now();

    // ---- A (commands/text.cpp) ---------------------------------------------------------------
    void text(std::string_view s, std::uint64_t off, std::uint32_t ln);
    Bitmap render_text(Field& f, const std::string& text, std::string& error);

    // ---- B (commands/barcode.cpp) --------------------------------------------------------------
    void barcode(std::string_view s, std::uint64_t off, std::uint32_t ln);
    Bitmap render_linear(Field& f, const std::string& text, std::string& error);

    // ---- b (commands/bar2d.cpp) ----------------------------------------------------------------
    void barcode2d(std::string_view s, std::uint64_t off, std::uint32_t ln);
    Bitmap render_maxi(Field& f, const std::string& text, std::string& error);
    Bitmap render_pdf(Field& f, const std::string& text, std::string& error);

    // ---- X, LO, LE, LW (commands/lines.cpp) ----------------------------------------------------
    void box(std::string_view s, std::uint64_t off, std::uint32_t ln);
    void line_cmd(std::string_view s, std::uint64_t off, std::uint32_t ln);
    void draw_box(Bitmap& label, const Field& f, Item& item);
    void draw_line(Bitmap& label, const Field& f, Item& item);

    // ---- GM, GG, GK (commands/graphics.cpp) ----------------------------------------------------
    void store_graphic();
    void graphic_store(std::string_view l, std::uint64_t off, std::uint32_t ln);
    void graphic_place(std::string_view s, std::uint64_t off, std::uint32_t ln);
    void graphic_delete(std::string_view s, std::uint64_t off, std::uint32_t ln);
    void draw_graphic(Bitmap& label, const Field& f, Item& item);

    // ---- ES, EK (commands/softfont.cpp) --------------------------------------------------------
    void start_soft_font();
    void end_soft_font();
    void font_byte(std::uint8_t b);
    void font_delete(std::string_view s, std::uint64_t off, std::uint32_t ln);

    // ---- FK, FS, FE, FR, ? (commands/forms.cpp) ------------------------------------------------
    void form_delete(std::string_view s, std::uint64_t off, std::uint32_t ln);
    void form_start(std::string_view s, std::uint64_t off, std::uint32_t ln);
    static std::vector<std::string> prompts_of(const std::vector<StoredLine>& lines);
    void form_recall(std::string_view s, std::uint64_t off, std::uint32_t ln, int depth);
    void data_start(std::uint64_t off, std::uint32_t ln, int depth);
    void run_recalled(int depth);

    // ---- P, PA (commands/print.cpp) ------------------------------------------------------------
    Bitmap render(Field& f, const std::string& text);
    void draw(Bitmap& label, Field& f, const std::tm& now, Label& meta);
    std::string summary(const Label& l);
    void warn_off_label(Field& f, const Item& item, const Bitmap& label);
    // The placements in the image buffer that still use the stored graphic `name`.
    void warn_graphic_in_use(const std::string& name, const char* what, std::uint64_t off, std::uint32_t ln);
    void print(std::string_view s, std::uint64_t off, std::uint32_t ln, int depth);
};

}  // namespace krompreview
