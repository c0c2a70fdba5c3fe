// The library's own stand-in for the platform's 2-D graphics interface.
//
// Everything here is monochrome: the reference device is a thermal printer, so every
// device context draws on 1-bit bitmaps whose bit value 1 is white and 0 is black. The
// operations are named after what they do for the library; each says which operation
// of a desktop graphics interface it stands in for and what it delivers.
//
// Objects (bitmaps, pens, brushes, fonts) are made by create_* calls and freed with
// delete_object. A device context holds one object of each kind; select_object puts
// one in and hands back the one it replaces, which the caller puts back before the
// object it selected is deleted. Stock objects exist for the life of the process and
// are never deleted.
//
// Nothing here throws: a failed allocation is a null result or a false.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct KromDC;

namespace krom::gdi {

// A colour as the caller gives it: 0x00BBGGRR.
using Color = std::uint32_t;
inline constexpr Color kBlack = 0x000000;
inline constexpr Color kWhite = 0xFFFFFF;
// What get_pixel answers outside the bitmap.
inline constexpr Color kInvalidColor = 0xFFFFFFFF;

// A colour lands on the monochrome bitmap as black when its luminance
// 0.299 R + 0.587 G + 0.114 B is below 128 (worked in thousandths, so exactly).
constexpr bool is_black(Color c) {
    const std::uint32_t r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
    return 299 * r + 587 * g + 114 * b < 128000;
}

enum class ObjectKind { Bitmap, Pen, Brush, Font };

class GdiObject {
public:
    GdiObject(const GdiObject&) = delete;
    GdiObject& operator=(const GdiObject&) = delete;
    virtual ~GdiObject() = default;

    ObjectKind kind() const { return kind_; }
    bool is_stock() const { return stock_; }
    // How many device contexts hold this object right now.
    int selections() const { return selections_; }

protected:
    explicit GdiObject(ObjectKind kind, bool stock) : kind_(kind), stock_(stock) {}

private:
    friend GdiObject* select_object(::KromDC* dc, GdiObject* object);
    friend bool delete_dc(::KromDC* dc);
    ObjectKind kind_;
    bool stock_;
    int selections_ = 0;
};

// A monochrome bitmap. The bits are kept the way get_bitmap_bits hands them out: rows
// top-down, each row width_bytes long (the row's (width + 7) / 8 bytes padded to an even
// count), bit 7 of a byte is its leftmost pixel, 1 = white.
class MonoBitmap final : public GdiObject {
public:
    MonoBitmap(int width, int height, std::vector<std::uint8_t> bits, bool stock = false)
        : GdiObject(ObjectKind::Bitmap, stock), width_(width), height_(height),
          width_bytes_(even_row_bytes(width)), bits_(std::move(bits)) {}

    int width() const { return width_; }
    int height() const { return height_; }
    std::size_t width_bytes() const { return width_bytes_; }
    std::uint8_t* row(int y) { return bits_.data() + static_cast<std::size_t>(y) * width_bytes_; }
    const std::uint8_t* row(int y) const { return bits_.data() + static_cast<std::size_t>(y) * width_bytes_; }
    const std::vector<std::uint8_t>& bits() const { return bits_; }

    bool white_at(int x, int y) const { return (row(y)[x >> 3] >> (7 - (x & 7))) & 1; }
    void put(int x, int y, bool black) {
        std::uint8_t& byte = row(y)[x >> 3];
        const std::uint8_t bit = static_cast<std::uint8_t>(0x80u >> (x & 7));
        byte = black ? static_cast<std::uint8_t>(byte & ~bit) : static_cast<std::uint8_t>(byte | bit);
    }

    static std::size_t even_row_bytes(int width) {
        return (static_cast<std::size_t>(width) + 15) / 16 * 2;
    }

private:
    int width_;
    int height_;
    std::size_t width_bytes_;
    std::vector<std::uint8_t> bits_;
};

enum class PenStyle { Solid = 0, Null = 5, InsideFrame = 6 };

// A pen: its style, its width in dots and its colour.
class Pen final : public GdiObject {
public:
    Pen(PenStyle style, int width, Color color, bool stock = false)
        : GdiObject(ObjectKind::Pen, stock), style(style), width(width), color(color) {}
    const PenStyle style;
    const int width;
    const Color color;
};

enum class BrushStyle { Solid = 0, Null = 1 };

// A brush fills areas: a solid colour, or nothing at all (the null brush).
class Brush final : public GdiObject {
public:
    Brush(BrushStyle style, Color color, bool stock = false)
        : GdiObject(ObjectKind::Brush, stock), style(style), color(color) {}
    const BrushStyle style;
    const Color color;
};

// What a caller asks of a font, field for field in the order of a desktop logical-font
// record. Sizes are in the reference device's dots.
struct LogicalFont {
    int height = 0;       // cell height when positive, character height when negative, 0 = default
    int width = 0;        // average character width, 0 = the face's own aspect
    int escapement = 0;   // tenths of a degree, counter-clockwise
    int orientation = 0;
    int weight = 0;       // 0 = default (400), 100..900
    std::uint8_t italic = 0;
    std::uint8_t underline = 0;
    std::uint8_t strike_out = 0;
    std::uint8_t char_set = 1;
    std::uint8_t out_precision = 0;
    std::uint8_t clip_precision = 0;
    std::uint8_t quality = 0;
    std::uint8_t pitch_and_family = 0;
    std::string face_name;  // at most 31 characters reach the font engine
};

// What the font engine makes of a request (a face file opened at a size). The font
// engine derives its own type from this and hangs it on the font object.
struct FontRealisation {
    virtual ~FontRealisation() = default;
};

class Font final : public GdiObject {
public:
    explicit Font(LogicalFont request, bool stock = false)
        : GdiObject(ObjectKind::Font, stock), request(std::move(request)) {}
    const LogicalFont request;
    // Filled by the font engine the first time the font is drawn with; empty until then.
    std::unique_ptr<FontRealisation> realisation;
};

enum class DcOwner {
    Library,  // made by the library for its own use; the library deletes it
    Caller,   // made for, or handed over by, the calling program; the library never deletes it
};

enum class BackgroundMode { Transparent = 1, Opaque = 2 };

enum class StockObject { WhiteBrush, BlackBrush, NullBrush, WhitePen, BlackPen, NullPen, SystemFont };

}  // namespace krom::gdi

// A device context. Opaque to the calling program, which only passes it around.
// A device context either stands for a device (a printer, or a virtual device with no
// printer behind it) with its resolution, or is a memory context made compatible with
// one: the latter draws on the bitmap selected into it.
struct KromDC {
    krom::gdi::DcOwner owner = krom::gdi::DcOwner::Library;
    bool memory = false;
    int dpi = 0;              // 0 while no device is attached
    std::string device_name;  // the printer's queue name; empty for a virtual device
    krom::gdi::MonoBitmap* bitmap = nullptr;
    krom::gdi::Pen* pen = nullptr;
    krom::gdi::Brush* brush = nullptr;
    krom::gdi::Font* font = nullptr;
    krom::gdi::Color text_color = krom::gdi::kBlack;
    krom::gdi::Color background_color = krom::gdi::kWhite;
    krom::gdi::BackgroundMode background_mode = krom::gdi::BackgroundMode::Opaque;
    int pos_x = 0;            // the current position that line drawing starts from
    int pos_y = 0;
};

namespace krom::gdi {

// ---- device contexts -----------------------------------------------------------------

// A device context object with no device yet (stands in for making the context wrapper
// before the printer is known). nullptr when memory is short.
KromDC* create_dc(DcOwner owner);
// Gives a context its device: the printer (or none for a virtual device) and its
// resolution. dpi must be positive.
bool attach_device(KromDC* dc, int dpi, const std::string& device_name);
// True when the context stands for a device or is a memory context made from one.
bool has_device(const KromDC* dc);
// A monochrome device with no printer behind it, at dpi dots per inch; nullptr for a
// dpi below 1 or when memory is short.
KromDC* create_virtual_dc(int dpi, DcOwner owner);
// Stands in for CreateCompatibleDC: a memory context with the reference's resolution,
// holding a 1 x 1 stock bitmap, the black pen, the white brush and the system font.
// nullptr when the reference has no device.
KromDC* create_compatible_dc(const KromDC* reference);
// Frees a context. The objects selected into it are released from it, not deleted.
// False for a pointer that is not a live context (nothing happens then).
bool delete_dc(KromDC* dc);
// True when p is a context made here and not yet deleted. Looks only at the pointer's
// value, so any pointer may be asked about.
bool is_live_dc(const void* p);
// The device's resolution in dots per inch (stands in for the device-caps query);
// 0 without a device.
int device_dpi(const KromDC* dc);

// ---- objects ---------------------------------------------------------------------------

// Stands in for CreateCompatibleBitmap on a monochrome device: width x height, 1 bit per
// pixel, all black. nullptr when the reference has no device, a size is below 1, the bits
// would take more than 4 GiB, or they cannot be allocated.
MonoBitmap* create_compatible_bitmap(const KromDC* reference, int width, int height);
// Stands in for CreatePenIndirect. nullptr for a negative width or when memory is short.
Pen* create_pen(PenStyle style, int width, Color color);
// Stands in for CreateBrushIndirect. nullptr when memory is short.
Brush* create_brush(BrushStyle style, Color color);
// Stands in for CreateFontIndirect: records the request; the font engine realises it
// when the font is first drawn with. nullptr when memory is short.
Font* create_font(const LogicalFont& request);
// Stands in for GetStockObject: shared objects that are never deleted.
GdiObject* stock_object(StockObject which);
// Stands in for SelectObject: puts the object into the context and returns the object of
// the same kind that was there. A bitmap goes only into a memory context and only into
// one context at a time. nullptr on failure (nothing changes then).
GdiObject* select_object(KromDC* dc, GdiObject* object);
// Stands in for DeleteObject. A stock object is left alone (true); an object still
// selected into a context is not deleted (false), so no context is left pointing at
// freed storage.
bool delete_object(GdiObject* object);

// ---- drawing and read-back -------------------------------------------------------------

// Stands in for PatBlt with PATCOPY: fills the rectangle (x, y, width, height), clipped to
// the selected bitmap, with the selected brush: black or white by the brush colour's
// luminance; the null brush leaves the bitmap as it is. False without a bitmap or brush.
bool pat_blt(KromDC* dc, int x, int y, int width, int height);
// Pixels x0 up to x1 (exclusive) of row y, which the caller has clipped to the bitmap,
// made black or white; whole bytes at a time where it can.
void fill_span(MonoBitmap& bitmap, int y, int x0, int x1, bool black);
// The bitmap a context draws on: its own selected bitmap, never the 1 x 1 placeholder a
// fresh memory context holds; nullptr when there is none.
MonoBitmap* drawing_bitmap(const KromDC* dc);
// Stands in for SetPixel: one pixel, black or white by luminance. Returns the colour
// actually set (kBlack or kWhite), or kInvalidColor outside the bitmap.
Color set_pixel(KromDC* dc, int x, int y, Color color);
// Stands in for GetPixel: kBlack, kWhite, or kInvalidColor outside the bitmap.
Color get_pixel(const KromDC* dc, int x, int y);
// The text colour, background colour and background mode used when text is drawn;
// each setter returns the previous value.
Color set_text_color(KromDC* dc, Color color);
Color set_background_color(KromDC* dc, Color color);
BackgroundMode set_background_mode(KromDC* dc, BackgroundMode mode);

// Stands in for GetObject on a bitmap.
struct BitmapSize {
    int width = 0;
    int height = 0;
    std::size_t width_bytes = 0;  // bytes per row as get_bitmap_bits delivers them (even)
    int planes = 1;
    int bits_per_pixel = 1;
};
BitmapSize get_object(const MonoBitmap* bitmap);
// Stands in for GetBitmapBits: copies at most count bytes of the bitmap's rows into out:
// rows top-down, 1 bit per pixel, each row padded to an even number of bytes, bit 7
// leftmost, 1 = white. Returns the number of bytes copied.
std::size_t get_bitmap_bits(const MonoBitmap* bitmap, std::size_t count, void* out);

}  // namespace krom::gdi
