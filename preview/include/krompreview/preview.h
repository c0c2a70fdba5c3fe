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
// The printer model (every line ends with LF; a CR before it is dropped)
//
//   Label image and settings
//     N              clears the image buffer (the drawn fields of the label being built).
//     q W            label width in dots (the picture's width; default 4 inches).
//     Q L,G[,O]      label length in dots and the gap (the picture's height; default 6 inches);
//                    "Q L,B G" (black mark) is accepted the same way.
//     R X,Y          reference point: every later field is placed relative to it.
//     D n, S n       darkness and speed: accepted, nothing drawn.
//     Z T|B          print direction: with B the printed page is turned 180 degrees.
//     J, JF, JB      back-feed settings: accepted.
//     U              dumps the settings on a real printer: accepted.
//     O[D|C|...]     hardware options: accepted.
//     I 8,x,ccc      character set: accepted.
//     Y b,p,d,h      serial settings: accepted.
//     ES/EK/EI/ ... memory and font commands (see below); other known settings lines accepted.
//
//   Fields (drawn into the image buffer, in the order they arrive)
//     A x,y,r,f,h,v,N|R,"data"
//                    text. r: 0-3 = 0, 90, 180, 270 degrees clockwise. f: resident font 1-5
//                    (cells 8x12, 10x16, 12x20, 14x24, 32x48 dots at 203 dpi; 12x20, 16x28,
//                    20x36, 24x44, 48x80 at 300 dpi), drawn from a monospace face scaled to the
//                    cell, or a soft font a-z downloaded with ES. h, v: horizontal and vertical
//                    multipliers (1-9). N normal, R reversed (white on black). Inside the
//                    quotes \" is a quote and \\ a backslash. The data may be a variable
//                    V00-V99 (V00[s,n]: n characters from character s, counted from 0), a
//                    counter C0-C9, TD or TT (the date and time in the formats TD and TT set),
//                    alone or mixed with quoted text, as in V00" kg".
//     B x,y,r,s,n,w,h,B|N,"data"
//                    linear barcode through libzint. s: 0, 1 Code 128 (auto), 1A, 1B, 1C,
//                    1E (UCC/EAN-128), 2 and 2C Interleaved 2 of 5 (2C with check digit),
//                    3 and 3C Code 39 (3C with check digit), 9 Code 93, E30 EAN-13, E80
//                    EAN-8, UA0 UPC-A, UE0 UPC-E, K Codabar, P Postnet. n and w: narrow and
//                    wide bar widths in dots; h: bar height; B prints the human-readable line
//                    under the bars, N does not. Data as for A.
//     b x,y,M,...,"data"   MaxiCode (class, country and postal code are the primary message).
//     b x,y,P,...,"data"   PDF417 with its width, height, error level, columns, rows ... fields.
//     X x,y,t,x2,y2  box with lines t dots thick.
//     LO x,y,w,h     black line (a filled rectangle); LE exclusive or; LW white.
//
//   Printer memory (kept across labels and feed() calls)
//     GM "NAME",n    stores a PCX graphic: the line, then exactly n image bytes.
//     GG x,y,"NAME"  places a stored graphic.
//     GK "NAME"      deletes a stored graphic ("*" deletes all).
//     GI             lists graphics: accepted.
//     ES"n" ...      downloads soft font n (a-z): header, then glyph records.
//     EK "n"         deletes a soft font ("*" deletes all).
//     FK "NAME"      deletes a stored form ("*" deletes all).
//     FS "NAME"      starts storing a form: every line up to FE goes into it, not onto the label.
//     FE             ends the form being stored.
//     FR "NAME"      recalls a form: its lines run as if they arrived now.
//     ?              starts the data of the recalled form: one line per variable, then one per
//                    counter, in the order of their definition.
//     Vnn,len,J,"prompt"        defines variable nn (J: L, R, C or N justification).
//     Cn,len,J,step,"prompt"    defines counter n; step "+n" or "-n".
//     TDformat, TTformat        the date and time formats of TD and TT fields.
//
//   Printing
//     P n[,m]        prints n sets of m copies of the label in the image buffer; after each set
//                    every counter steps by its step (kept to its width and justification).
//                    A P inside a stored form prints when the form is recalled and its data
//                    are complete.
//
// Anything the model does not understand is a Message (with its byte offset and line) and the
// rest of the stream is still rendered. No input makes the printer crash or loop: sizes are
// bounded (Options::max_label_bytes) and a time budget can stop a long stream.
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
    int dpi = 203;                               // 203 or 300
    std::optional<std::time_t> clock;            // fixed clock for TD/TT (--clock); none = now
    std::chrono::milliseconds time_budget{0};    // 0 = unbounded; else feed() stops with a message
    std::size_t max_label_bytes = 0;             // 0 = library default; bound on one image's memory
};

struct Message {
    std::uint64_t offset = 0;   // byte offset in the stream (from the start of this Printer's input)
    std::uint32_t line = 0;     // 1-based line number in the stream (lines end with LF)
    std::string text;           // what was wrong, and the line as printable text
};

// One thing drawn on a label, in dots of the label (before a Z B turn).
struct Item {
    std::string command;        // "A", "B", "b", "X", "LO", "LE", "LW", "GG"
    int x = 0, y = 0;           // where it was placed (after the reference point)
    int width = 0, height = 0;  // the area it covers
    std::string text;           // the text or barcode data as printed, or the graphic's name
};

struct Label {
    int width = 0, height = 0, dpi = 203;        // in dots
    std::vector<std::uint8_t> bits;              // rows top-down, (width+7)/8 bytes a row, bit 7 leftmost, 1 = black
    std::string summary;                         // the one summary line the tool prints
    std::vector<Item> items;                     // what was drawn, in order
    std::vector<std::pair<std::string, std::string>> counters;  // "C1" -> "0001": values printed on it
    std::uint64_t offset = 0;                    // byte offset of the P line that printed it
    bool turned = false;                         // printed with Z B (page turned 180 degrees)

    bool black(int x, int y) const {             // false outside the picture
        if (x < 0 || y < 0 || x >= width || y >= height) return false;
        return (bits[static_cast<std::size_t>(y) * ((width + 7) / 8) + x / 8] >> (7 - x % 8)) & 1;
    }
};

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
    std::vector<Message> take_messages();        // messages since the last call

    std::uint64_t bytes_read() const;            // bytes fed so far

private:
    struct State;
    std::unique_ptr<State> state_;
};

std::vector<std::uint8_t> encode_png(const Label& label);   // 1-bit PNG with pHYs for label.dpi

// Raw TCP printer (the library's socket:// target). Renders every job of every connection on one
// Printer; calls on_job for each finished job; returns when stop becomes true.
// A job is what one connection sent, up to its close. Returns 0 after stop, non-zero when the
// address cannot be listened on (a message on standard error says why).
struct Job { std::string peer; std::time_t when; std::vector<Label> labels; std::vector<Message> messages;
             std::vector<std::uint8_t> stream; };
int serve_raw(const std::string& host_port, Printer& printer, const std::function<void(const Job&)>& on_job,
              const std::atomic<bool>& stop);

}  // namespace krompreview
