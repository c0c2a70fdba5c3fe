// krompreview: a virtual label printer.
//
// It reads the byte stream a KROM printer would receive on its port and draws every label
// the printer would print, as 1-bit pictures. It has no dependency on the label library:
// anything that speaks the command language can be previewed.
//
// Usage
//
//     krompreview::Printer printer({.dpi = 203});
//     auto labels = printer.feed(bytes.data(), bytes.size());
//     for (auto& l : printer.finish()) labels.push_back(std::move(l));
//     for (auto& m : printer.take_messages()) std::cerr << m.offset << ": " << m.text << '\n';
//     std::vector<std::uint8_t> png = krompreview::encode_png(labels[0]);
//
// The stream may be cut anywhere between feed() calls: a command line or a graphic's image
// bytes that is split over two calls is joined. Printer memory (stored graphics, forms, soft
// fonts) and the label settings (width, length, reference point, date and time formats) stay
// from one feed() to the next, as in a printer that stays switched on.
//
// The printer model (every line ends with LF; a CR before it is dropped; x grows to the
// right and y downwards from the label's top-left corner, in dots)
//
//   Label image and settings
//     N              clears the image buffer (the fields drawn since the last N).
//     q W            label width in dots: the picture's width (default Options::width, else 4
//                    inches: 608, 812, 1200 or 2400 dots).
//     Q L,G[,O]      label length in dots: the picture's height (default Options::length, else
//                    6 inches: 912, 1218, 1800 or 3600 dots); the gap and offset are accepted
//                    ("Q L,B G" for a black mark too).
//     R X,Y          reference point: added to the position of every later field.
//     D n, S n       darkness and speed: accepted, nothing drawn.
//     Z T | Z B      print direction: with B every printed page is turned 180 degrees.
//     ZS, ZN, ESC@0  memory selection: accepted.
//     J, JF, JB      back-feed: accepted.       U, UN, US   configuration, error reports: accepted.
//     O[D|C|N|,|n]   hardware options: accepted.  Y b,p,d,s   serial settings: accepted.
//     I b,s,ccc      character set of the text fields (A, and the line under a barcode) that
//                    come after it; ccc (the country) is accepted. Until an I line the set is
//                    Windows-1252. b 8, s: 0 DOS 437 (USA), 1 DOS 850 (Latin 1), 2 DOS 852
//                    (Latin 2), 3 DOS 860 (Portuguese), 4 DOS 863 (French Canadian), 5 DOS 865
//                    (Nordic), 6 DOS 857 (Turkish), 7 DOS 861 (Icelandic), 8 DOS 862 (Hebrew),
//                    A Windows-1252, B Windows-1250, C Windows-1251, D Windows-1253, E
//                    Windows-1254, F Windows-1255 (ASCII below 0x80 in each). b 7 (the eighth
//                    bit is dropped), s: ASCII with these replaced: 0 USA (none), 1 British
//                    (# £), 2 German (@ § [ Ä \ Ö ] Ü { ä | ö } ü ~ ß), 3 French (# £ @ à [ °
//                    \ ç ] § { é | ù } è ~ ¨), 4 Danish/Norwegian ([ Æ \ Ø ] Å { æ | ø } å),
//                    5 Italian (# £ @ § [ ° \ ç ] é ` ù { à | ò } è ~ ì), 6 Spanish (# £ @ §
//                    [ ¡ \ Ñ ] ¿ { ° | ñ } ç), 7 Swedish/Finnish ($ ¤ @ É [ Ä \ Ö ] Å ^ Ü ` é
//                    { ä | ö } å ~ ü), 8 Swiss (# ù @ à [ é \ ç ] ê ^ î _ è ` ô { ä | ö } ü
//                    ~ û). Another selection is a message; the set stays. A byte the set has no
//                    character for is left blank.
//
//   Fields, kept in the image buffer in the order they arrive and drawn at each P
//     A x,y,r,f,h,v,N|R,data
//                    text, one cell a character. r: 0-3 turns the text 0, 90, 180, 270 degrees
//                    clockwise about (x,y) (r 1 runs down from (x,y) with the tops of the
//                    letters to the right, so it covers x-height..x-1). f: resident font 1-5
//                    (cells of 8x12, 10x16, 12x20, 14x24, 32x48 dots at 203 dpi; 12x20, 16x28,
//                    20x36, 24x44, 48x80 at 300 dpi; 6x9, 8x12, 9x15, 11x18, 24x36 at 152 dpi;
//                    24x40, 32x56, 40x72, 48x88, 96x160 at 600 dpi), each drawn from a monospace face scaled
//                    to the cell; or a soft font a-z downloaded with ES, drawn from its glyph
//                    records. h, v (1-25; 0 counts as 1): every dot becomes h dots across and
//                    v down. N black on white; R reversed: the text's area turned black with the
//                    letters white (exclusive or with what is already there).
//                    data: "quoted text" (\" is a quote, \\ a backslash, any other byte itself),
//                    a variable V00-V99 (V00[s,n]: n characters from character s, from 0), a
//                    counter C0-C9, TD or TT (the date and the time, in the format that TD and
//                    TT lines set before the field), alone or in sequence: V00" kg".
//     B x,y,r,s,n,w,h,B|N,data
//                    linear barcode through libzint, turned as A. s: 0 and 1 Code 128, 1A and
//                    1B (subsets A/B), 1C (subset C), 1E UCC/EAN-128 (FNC1 first; application
//                    identifiers in (parentheses) or [brackets] are checked and separated, other
//                    data is taken as it is), 2 and 2C Interleaved 2 of 5 (2C adds the
//                    check digit), 3 and 3C Code 39 (3C adds the check character), 9 Code 93,
//                    E30 (E32, E35) EAN-13, E80 (E82, E85) EAN-8, UA0 (UA2, UA5) UPC-A, UE0 (UE2,
//                    UE5) UPC-E, K Codabar (start and stop A added when the data has none), P
//                    Postnet. n: narrow bar width in dots (Code 128, Code 93, EAN and UPC bars
//                    are 1 to 4 narrow widths); w: wide bar width (2 of 5, Code 39, Codabar);
//                    h: bar height in dots. B adds the human-readable line in font 2 under the
//                    bars; N does not. Data as for A.
//     b x,y,M,"class,country,postal code,data"
//                    MaxiCode (1.11 x 1.054 inches): class, country and postal code make the
//                    primary message (mode 2 for a numeric postal code, else mode 3).
//     b x,y,P,width,height,e,c,m,rh,rows,cols,t,r,data
//                    PDF417: e error level 0-8, m module width and rh row height in dots, rows
//                    and cols (0 = chosen by the encoder), t 1 truncated, r rotation 0-3;
//                    width, height and c are accepted.
//     X x,y,t,x2,y2  box: its outline t dots thick lies inside the dots x..x2-1 across and
//                    y..y2-1 down (the corners may be given in any order).
//     LO x,y,w,h     black line: the w x h dots from (x,y). LE: exclusive or. LW: white.
//     GG x,y,"NAME"  places a stored graphic with its top-left dot at (x,y).
//
//   Printer memory (kept across labels and feed() calls)
//     GM"NAME"n      stores a PCX graphic: the line (ended by LF), then exactly n image bytes
//                    (1-bit pictures: a 1 bit is white; 2-, 4-, 8- and 24-bit pictures are made
//                    black where darker than mid-grey). A picture that cannot be read is not stored.
//     GK"NAME"       deletes a stored graphic ("*": all). GI is accepted.
//     ES"n"...       downloads soft font n (a-z): after ES"n" the bytes count, 0, height, then
//                    per glyph its code, width, bytes a row and height x bytes-a-row rows
//                    (1 = black), then CR LF.      EK"n" deletes it ("*": all).
//     FK"NAME"       deletes a stored form ("*": all).
//     FS"NAME"       starts storing a form: every line up to FE goes into it, not onto the label
//                    (a GM inside is stored at once).
//     FE             ends the form being stored.
//     FR"NAME"       recalls a form. Its lines run as if they arrived anew once its data is in:
//                    after ?, one line per variable and counter the form defines, in the order
//                    of their definitions (a form that asks for nothing runs at ?); at the latest
//                    when P comes. Without ? the variables and counters keep their values, so
//                    counters go on counting from one recall to the next. Once a P has printed
//                    it, the label of a recalled form is cleared, so each recall prints on a
//                    clean label (after a PA the label stays until the next recall, so a P
//                    straight after prints it again).
//     Vnn,l,j,"prompt"        defines variable nn: at most l characters (0: any), justified by
//                             j: L left, R right, C centred (padded with spaces to l), N as is.
//     Cn,l,j,step,"prompt"    defines counter n the same way; step "+n" or "-n". A counter
//                             steps the digits at its end and keeps their number (9999 + 1
//                             gives 0000); letters before them stay.
//     TDformat       the date format: y2, y4, me (JAN ... DEC), mn (01-12), dd; other characters
//                    as they are (default y4-mn-dd).
//     TTformat       the time format: h, m, s (two digits each); a final + gives a 12-hour
//                    clock followed by AM or PM (default h:m:s).
//
//   Printing
//     P n[,m]        prints n sets of m copies of the image buffer; after each set every
//                    counter steps by its step. PA n,m (inside a form) prints the same way when
//                    the form runs.
//
// Anything the model does not understand is a Message (byte offset and line of the line it is
// about, what is wrong, and the line as printable text), and the rest of the stream is still
// rendered. A warning (Message::warning) is a line a printer takes without a word but prints
// otherwise than it seems to mean: a field partly or wholly off the label (once a field, when
// it is drawn), a stored graphic stored again or deleted (GM, GK) while the label being built
// still places it, a font or barcode selector the printer does not have, and barcode data the
// symbology cannot hold. No input makes the printer crash or loop: lines are at most 1 MiB, a GM at most
// 64 MiB, a label picture at most Options::max_label_bytes (default 64 MiB), one line of input
// makes at most 8 times that of pictures, forms recall forms at most 8 deep, and a time budget can
// stop a long stream. feed() returns the labels its bytes printed: feed a long stream in pieces
// and write each piece's labels away.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace krompreview {

struct Options {
    int dpi = 203;                               // 152, 203, 300 or 600 (another value: 203)
    long long width = 0, length = 0;             // label size in dots until q and Q set one; 0 = 4 x 6 inches
    std::optional<std::time_t> clock;            // fixed clock for TD/TT (--clock), shown as UTC; none = now (local time)
    std::chrono::milliseconds time_budget{0};    // 0 = unbounded; else feed() stops with a message
    std::size_t max_label_bytes = 0;             // 0 = library default; bound on one image's memory
};

struct Message {
    std::uint64_t offset = 0;   // byte offset in the stream (from the start of this Printer's input)
    std::uint32_t line = 0;     // 1-based line number in the stream (lines end with LF)
    std::string text;           // what was wrong, and the line as printable text
    bool warning = false;       // a line the printer takes but prints otherwise than meant (see above)
};

// One thing drawn on a label, in dots of the label (before a Z B turn).
struct Item {
    std::string command;        // "A", "B", "b", "X", "LO", "LE", "LW", "GG"
    int x = 0, y = 0;           // where it was placed (after the reference point)
    int width = 0, height = 0;  // the area it covers
    std::string text;           // what was printed (A in a resident font: UTF-8, read in its character
                                // set), the barcode data or soft-font text as bytes, or the graphic's name
    std::uint64_t offset = 0;   // byte offset of the line that placed it (in a form: the form's line)
    std::uint32_t line = 0;     // its line number
};

struct Label {
    int width = 0, height = 0, dpi = 203;        // in dots
    std::vector<std::uint8_t> bits;              // rows top-down, (width+7)/8 bytes a row, bit 7 leftmost, 1 = black
    std::string summary;                         // the one summary line the tool prints
    std::vector<Item> items;                     // what was drawn, in order
    std::vector<std::pair<std::string, std::string>> counters;  // values printed on it: "C1" -> "0001", "V00" -> "ABC"
    std::uint64_t offset = 0;                    // byte offset of the P line that printed it
    bool turned = false;                         // printed with Z B (page turned 180 degrees)

    bool black(int x, int y) const {             // false outside the picture
        if (x < 0 || y < 0 || x >= width || y >= height) return false;
        return (bits[static_cast<std::size_t>(y) * ((width + 7) / 8) + x / 8] >> (7 - x % 8)) & 1;
    }
};

// Takes each label as the printer makes it; false: make no more (the rest of the input given to
// that feed() or finish() is not rendered).
using LabelSink = std::function<bool(Label&&)>;

class Printer {                                  // printer memory (graphics, forms, soft fonts) persists
public:                                          // across feed() calls, as in a real printer
    explicit Printer(Options options = {});
    ~Printer();
    Printer(Printer&&) noexcept;
    Printer& operator=(Printer&&) noexcept;
    Printer(const Printer&) = delete;
    Printer& operator=(const Printer&) = delete;

    std::vector<Label> feed(const std::uint8_t* data, std::size_t size);  // a job, or part of a stream
    std::vector<Label> finish();                 // end of stream: flushes anything pending
    // The same, each label handed to `sink` as it is made: a stream that prints many labels
    // never holds more than one of them.
    void feed(const std::uint8_t* data, std::size_t size, const LabelSink& sink);
    void finish(const LabelSink& sink);
    std::vector<Message> take_messages();        // messages since the last call

    std::uint64_t bytes_read() const;            // bytes fed so far
    std::uint32_t line_now() const;              // the line the next byte is on (1-based)

private:
    struct State;
    std::unique_ptr<State> state_;
};

std::vector<std::uint8_t> encode_png(const Label& label);   // 1-bit PNG with pHYs for label.dpi

// A PDF of labels, one page a label at its size (width / dpi by height / dpi inches), each the
// label's 1-bit picture drawn without smoothing. Pages go out as they are added, so a long
// run of labels is never held whole. A page whose size differs from the page before it is
// rounded up to whole points (1/72 inch), the label at its size in its top-left corner.
class PdfWriter {
public:
    // `write` takes the PDF's bytes as they are made; false from it fails the writer.
    explicit PdfWriter(std::function<bool(const std::uint8_t*, std::size_t)> write);
    ~PdfWriter();
    PdfWriter(const PdfWriter&) = delete;
    PdfWriter& operator=(const PdfWriter&) = delete;
    bool add(const Label& label);      // one page; false once writing failed
    bool finish();                     // ends the document (a document without a page is refused)

private:
    struct State;
    std::unique_ptr<State> state_;
};
std::vector<std::uint8_t> encode_pdf(const std::vector<const Label*>& labels);   // empty on failure

// Raw TCP printer (the library's socket:// target). Renders every job of every connection on one
// Printer, one connection at a time. A job is what one connection sent up to its close or up to
// a pause of half a second. Its labels are handed on as they are made: on_job is called with
// done == false for each part of a job that is still arriving (the labels made since the last
// part) and with done == true at its end, so a job sent without pauses never piles up in
// memory. Offsets and lines of a job's messages count from the job's first byte.
struct Job {
    std::string peer;
    std::time_t when = 0;
    std::vector<Label> labels;          // made since the last part
    std::vector<Message> messages;      // reported since the last part
    std::vector<std::uint8_t> stream;   // the job's bytes so far, up to RawLimits::max_job_stream (see stream_cut)
    std::uint64_t number = 0;           // the job's number on this listener, from 1
    std::uint64_t stream_size = 0;      // the job's bytes so far
    bool done = true;                   // false: more of this job follows
    bool stream_cut = false;            // the job outgrew max_job_stream: `stream` is not kept
};

struct RawLimits {
    std::size_t max_job_stream = 64u << 20;   // a job's bytes kept for on_job (past it none are)
    std::size_t max_part_bytes = 16u << 20;   // labels' memory that makes a part go out at once
};

class RawListener {
public:
    RawListener() = default;
    ~RawListener();
    RawListener(const RawListener&) = delete;
    RawListener& operator=(const RawListener&) = delete;

    // Binds and listens on HOST:PORT ([V6]:PORT); false with the system's reason in `error`.
    bool listen(const std::string& host_port, std::string& error);
    std::string address() const;        // HOST:PORT bound (the chosen port for port 0)
    // Serves until stop becomes true; no exception leaves it (a failing job is reported in its
    // messages and the listener goes on).
    void serve(Printer& printer, const std::function<void(const Job&)>& on_job, const std::atomic<bool>& stop,
               const RawLimits& limits = {});

private:
    int fd_ = -1;
    std::string address_;
};

// listen() and serve() in one call; non-zero when the address cannot be listened on (a message on
// standard error says why).
int serve_raw(const std::string& host_port, Printer& printer, const std::function<void(const Job&)>& on_job,
              const std::atomic<bool>& stop);

}  // namespace krompreview
