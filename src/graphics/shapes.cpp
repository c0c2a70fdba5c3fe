// Slanted lines and ellipses: the printer draws only upright lines and boxes, so these
// are drawn here in black on a white surface the size of the shape's box and downloaded
// as a graphic.
#include <winkrom.h>

#include "gdi/shapes.h"
#include "graphics/graphic.h"
#include "graphics/reference_dc.h"
#include "session/errors.h"
#include "session/lock.h"
#include "session/state.h"

namespace krom {

enum class Shape { Ellipse = 1, Diagonal = 2 };

// Renders the shape into GraphicBuffer as a PCX image. For an ellipse flag 1 fills it
// black; for a diagonal flag 0 runs from the top-left corner to the bottom-right, 1 from
// the top-right to the bottom-left. 0, 3000, 3031, 3032 or 3070.
int On_Get_Pattern(Shape shape, int width, int height, int thickness, int flag) {
    if (const int rc = ensure_reference_dc(); rc != 0) return rc;
    Surface surface;
    if (const int rc = surface.create(width, height, __func__); rc != 0) return rc;
    gdi::Brush* brush = gdi::create_brush(gdi::BrushStyle::Solid, gdi::kBlack);
    if (brush == nullptr) return report(Err::PatternBrush, __func__);
    // The inside-frame pen keeps a thick ellipse outline within the box.
    gdi::Pen* pen = gdi::create_pen(gdi::PenStyle::InsideFrame, thickness, gdi::kBlack);
    if (pen == nullptr) {
        gdi::delete_object(brush);
        return report(Err::PatternPen, __func__);
    }
    KromDC* dc = surface.dc();
    gdi::GdiObject* old_pen = gdi::select_object(dc, pen);
    gdi::select_object(dc, surface.brush_before_fill());
    gdi::GdiObject* fill = shape == Shape::Ellipse && flag != 0 ? static_cast<gdi::GdiObject*>(brush)
                                                                : gdi::stock_object(gdi::StockObject::NullBrush);
    gdi::GdiObject* old_brush = gdi::select_object(dc, fill);

    if (shape == Shape::Ellipse) {
        gdi::ellipse(dc, 0, 0, width, height);
    } else if (shape == Shape::Diagonal) {
        // The end points are moved in by half the thickness so that the stroke stays in the box.
        const int a = static_cast<int>((static_cast<long long>(thickness) + 1) / 2), b = thickness / 2;
        const int x1 = a, x2 = width - b, y1 = a, y2 = height - b;
        if (flag == 0) {
            gdi::move_to(dc, x1, y1);
            gdi::line_to(dc, x2, y2);
        } else {
            gdi::move_to(dc, x2, y1);
            gdi::line_to(dc, x1, y2);
        }
    }

    // The box ends at its width: what a stroke put beyond it, in the columns that round the
    // picture up to whole bytes, is taken back, so those columns stay white.
    gdi::select_object(dc, gdi::stock_object(gdi::StockObject::WhiteBrush));
    gdi::pat_blt(dc, width, 0, surface.bitmap()->width() - width, height);

    gdi::select_object(dc, old_pen);
    gdi::select_object(dc, old_brush);
    const int rc = surface.finish();
    gdi::delete_object(pen);
    gdi::delete_object(brush);
    return rc;
}

namespace {

// What both exports share once their arguments are checked.
int draw_shape(Err refused, const char* caption, Shape shape, int x, int y, int width, int height, int thickness,
               int flag, const char* name) {
    // A box wider or higher than a PCX image can describe cannot be printed either.
    if (x < 0 || y < 0 || name == nullptr || width < 1 || height < 1 || thickness < 1 || (flag != 0 && flag != 1) ||
        bad_graphic_name(name) || round_up_8(width) > kMaxPictureSide || height > kMaxPictureSide) {
        return report(refused, caption);
    }
    if (const int rc = On_Get_Pattern(shape, width, height, thickness, flag); rc != 0) return rc;
    return download_and_place(name, x, y);
}

}  // namespace

}  // namespace krom

using namespace krom;

extern "C" {

WINKROM_API int K_Draw_Diagonal(int x, int y, int width, int height, int thickness, int direction, const char* name) {
    KROM_SESSION_LOCK();
    return draw_shape(Err::DrawDiagonalVariable, __func__, Shape::Diagonal, x, y, width, height, thickness,
                      direction, name);
}

WINKROM_API int K_Draw_Ellipse(int x, int y, int width, int height, int thickness, int fill, const char* name) {
    KROM_SESSION_LOCK();
    return draw_shape(Err::DrawEllipseVariable, __func__, Shape::Ellipse, x, y, width, height, thickness, fill,
                      name);
}

}  // extern "C"
