// Text in any installed scalable font, drawn as a picture exactly the size of the text
// in one of four orientations and downloaded as a named graphic.
#include "graphics/truetype.h"

#include <winkrom.h>

#include <cstring>
#include <memory>
#include <new>

#include "gdi/font.h"
#include "graphics/graphic.h"
#include "graphics/reference_dc.h"
#include "session/alloc.h"
#include "session/errors.h"
#include "session/lock.h"
#include "session/state.h"

namespace krom {

namespace {

// A result of On_FontToGraphic that On_Text_TrueType turns into its own argument code:
// the text cannot be made into a picture the printer could take.
constexpr int kTextRefused = -1;

// The request's face-name field holds 31 characters and its terminator; a longer name is
// cut there and never read further.
std::string face_field(const char* face, std::size_t field = 31) {
    if (face == nullptr) return {};
    return std::string(face, strnlen(face, field));
}

// A memory context compatible with ReferenceDC with the font selected, for measuring.
class MeasuringDC {
public:
    explicit MeasuringDC(gdi::Font* font) : dc_(gdi::create_compatible_dc(S.ReferenceDC)) {
        if (dc_ != nullptr) old_font_ = gdi::select_object(dc_, font);
    }
    ~MeasuringDC() {
        if (dc_ == nullptr) return;
        if (old_font_ != nullptr) gdi::select_object(dc_, old_font_);
        gdi::delete_dc(dc_);
    }
    MeasuringDC(const MeasuringDC&) = delete;
    MeasuringDC& operator=(const MeasuringDC&) = delete;
    KromDC* dc() const { return dc_; }

private:
    KromDC* dc_;
    gdi::GdiObject* old_font_ = nullptr;
};

struct FontDeleter {
    void operator()(gdi::Font* f) const { gdi::delete_object(f); }
};

int escapement_of_rotation(int rotation) {
    switch (rotation) {
        case 2: return 2700;
        case 3: return 1800;
        case 4: return 900;
        default: return 0;
    }
}

// The surface of a turned text of extent cx x cy, and where the text's reference point
// goes: the text fills the surface's height and lies against its left edge (rotations
// 0, 1 and 4) or its right edge (2 and 3); the columns added by rounding stay white.
struct TextPicture {
    long long width, height, origin_x, origin_y;
};

TextPicture text_picture(int rotation, int cx, int cy) {
    // An empty text still gives the printer a picture: one blank byte wide.
    const long long w = cx < 1 ? 1 : cx, h = cy < 1 ? 1 : cy;
    switch (rotation) {
        case 2: return {round_up_8(h), w, round_up_8(h), 0};
        case 3: return {round_up_8(w), h, round_up_8(w), h};
        case 4: return {round_up_8(h), w, 0, w};
        default: return {round_up_8(w), h, 0, 0};
    }
}

}  // namespace

int On_FontToGraphic(const char* data, int height, int width, const char* faceName, int rotation, int weight,
                     int italic, int underline, int strikeOut, int charSet, int opaque, unsigned int textColor,
                     unsigned int backColor) {
    if (static_cast<unsigned>(rotation) > 4) return report(Err::TrueTypeSpin, __func__);
    if (weight == 0) weight = 400;
    if (weight < 0 || weight > 900) return report(Err::TrueTypeWeight, __func__);

    gdi::LogicalFont request;
    request.height = height;
    request.width = width;
    request.escapement = escapement_of_rotation(rotation);
    request.orientation = 0;
    request.weight = weight;
    request.italic = static_cast<std::uint8_t>(italic);
    request.underline = static_cast<std::uint8_t>(underline);
    request.strike_out = static_cast<std::uint8_t>(strikeOut);
    request.char_set = static_cast<std::uint8_t>(charSet);
    request.out_precision = 0;
    request.clip_precision = 0;
    request.quality = 2;              // proof quality
    request.pitch_and_family = 0x12;  // variable pitch, roman family
    try {
        request.face_name = faceName != nullptr ? face_field(faceName) : std::string("Times New Roman");
    } catch (const std::bad_alloc&) {
        return report(Err::MemoryAlloc, __func__);
    }
    std::unique_ptr<gdi::Font, FontDeleter> font(gdi::create_font(request));
    if (!font) return report(Err::MemoryAlloc, __func__);

    if (const int rc = ensure_reference_dc(); rc != 0) return rc;

    gdi::TextSize extent;
    const std::size_t length = std::strlen(data);
    {
        MeasuringDC measuring(font.get());
        if (measuring.dc() == nullptr) return report(Err::MemoryAlloc, __func__);
        // A size the font engine cannot make (no face at all, or an em beyond its range)
        // gives no extent.
        if (!gdi::get_text_extent(measuring.dc(), data, length, extent)) return kTextRefused;
    }
    const TextPicture pic = text_picture(rotation, extent.cx, extent.cy);
    if (pic.width > kMaxPictureSide || pic.height > kMaxPictureSide) return kTextRefused;
    {
        // The bitmap, its stored copy and the encoded image together; asked for up front so
        // that a picture too large for this machine is refused before anything is drawn.
        const std::size_t bytes = static_cast<std::size_t>(pic.width / 8) * static_cast<std::size_t>(pic.height);
        void* room = krom_malloc(bytes * 4 + 1);
        if (room == nullptr) return kTextRefused;
        krom_free(room);
    }

    Surface surface;
    if (const int rc = surface.create(static_cast<int>(pic.width), static_cast<int>(pic.height), __func__); rc != 0) {
        return rc;
    }
    KromDC* dc = surface.dc();
    gdi::GdiObject* old_font = gdi::select_object(dc, font.get());
    gdi::set_text_color(dc, textColor);
    gdi::set_background_color(dc, backColor);
    gdi::set_background_mode(dc, opaque != 0 ? gdi::BackgroundMode::Opaque : gdi::BackgroundMode::Transparent);
    const bool drawn = gdi::text_out(dc, static_cast<int>(pic.origin_x), static_cast<int>(pic.origin_y), data, length);
    gdi::select_object(dc, old_font);
    if (!drawn) return report(Err::MemoryAlloc, __func__);
    return surface.finish();
}

int On_Text_TrueType(int x, int y, int height, int width, const char* faceName, int rotation, int weight, int italic,
                     int underline, int strikeOut, int charSet, const char* name, const char* data, int opaque,
                     unsigned int textColor, unsigned int backColor) {
    if (x < 0 || y < 0 || name == nullptr || data == nullptr || bad_graphic_name(name)) {
        return report(Err::TrueTypeVariable, __func__);
    }
    // No font size beyond the largest picture can ever be printed.
    if (height > kMaxPictureSide || height < -kMaxPictureSide || width > kMaxPictureSide || width < -kMaxPictureSide) {
        return report(Err::TrueTypeVariable, __func__);
    }
    const int rc = On_FontToGraphic(data, height, width, faceName, rotation, weight, italic, underline, strikeOut,
                                    charSet, opaque, textColor, backColor);
    if (rc == kTextRefused) return report(Err::TrueTypeVariable, __func__);
    if (rc != 0) return rc;
    return download_and_place(name, x, y);
}

}  // namespace krom

using namespace krom;

extern "C" {

WINKROM_API int K_Prn_Text_TrueType(int x, int y, int height, const char* faceName, int rotation, int weight,
                                    int italic, int underline, int strikeOut, const char* name, const char* data) {
    KROM_SESSION_LOCK();
    return On_Text_TrueType(x, y, height, 0, faceName, rotation, weight, italic, underline, strikeOut, 1, name, data,
                            0, 0, 0);
}

WINKROM_API int K_Prn_Text_TrueType_W(int x, int y, int height, int width, const char* faceName, int rotation,
                                      int weight, int italic, int underline, int strikeOut, const char* name,
                                      const char* data) {
    KROM_SESSION_LOCK();
    return On_Text_TrueType(x, y, height, width, faceName, rotation, weight, italic, underline, strikeOut, 1, name,
                            data, 0, 0, 0);
}

WINKROM_API int K_Prn_Text_TrueType_TVex(int x, int y, int height, int width, const char* faceName, int rotation,
                                         int weight, int italic, int underline, int strikeOut, int charSet,
                                         const char* name, const char* data, int opaque, unsigned int textColor,
                                         unsigned int backColor) {
    KROM_SESSION_LOCK();
    return On_Text_TrueType(x, y, height, width, faceName, rotation, weight, italic, underline, strikeOut, charSet,
                            name, data, opaque, textColor, backColor);
}

}  // extern "C"
