/*
 * Prepares a white off-screen bitmap in its own memory context and hands the drawn result on for
 * encoding. Callers run create, draw through the context, then call finish. The destructor frees
 * whatever create had made, even when it failed halfway.
 */
#include "graphics/graphic.h"
#include "session/errors.h"
#include "session/state.h"

namespace krom {

Surface::~Surface() {
    // GDI will not delete a bitmap still selected into a context, so the old objects go back
    // first.
    restore();
    if (dc_ != nullptr) gdi::delete_dc(dc_);
    if (bitmap_ != nullptr) gdi::delete_object(bitmap_);
}

int Surface::create(int width, int height, const char* caption) {
    const long long w8 = round_up_8(width);
    if (width < 1 || height < 1 || w8 > kMaxPictureSide || height > kMaxPictureSide) {
        return report(Err::MemoryAlloc, caption);
    }
    dc_ = gdi::create_compatible_dc(S.ReferenceDC);
    if (dc_ == nullptr) return report(Err::MemoryAlloc, caption);
    bitmap_ = gdi::create_compatible_bitmap(S.ReferenceDC, static_cast<int>(w8), height);
    if (bitmap_ == nullptr) return report(Err::MemoryAlloc, caption);
    old_bitmap_ = gdi::select_object(dc_, bitmap_);
    old_brush_ = gdi::select_object(dc_, gdi::stock_object(gdi::StockObject::WhiteBrush));
    // The columns between the requested width and W8 stay white: the printer prints them.
    gdi::pat_blt(dc_, 0, 0, static_cast<int>(w8), height);
    return 0;
}

void Surface::restore() {
    if (dc_ == nullptr) return;
    if (old_brush_ != nullptr) gdi::select_object(dc_, old_brush_);
    if (old_bitmap_ != nullptr) gdi::select_object(dc_, old_bitmap_);
    // Cleared so that the destructor's call after finish selects nothing again.
    old_brush_ = nullptr;
    old_bitmap_ = nullptr;
}

int Surface::finish() {
    restore();
    return On_BitmapToGraphic(bitmap_);
}

}  // namespace krom
