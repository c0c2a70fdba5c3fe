// Shapes on the monochrome bitmaps of gdi.h: ellipses and straight lines drawn with the
// context's pen and brush.
//
// Coordinates are those of the bitmap's grid: pixel (x, y) is the square from (x, y) to
// (x + 1, y + 1). Shapes with an area (ellipses, lines of a wide pen) light the pixels
// whose centres they cover; a one-pixel line lights pixel (x, y) for its point (x, y).
// Everything is clipped to the selected bitmap; nothing outside it is touched, whatever
// the coordinates.
//
// Pens: a null pen draws no outline. A pen of width 1 or less draws one-pixel lines and
// outlines. A wider pen of width t strokes lines t pixels wide with round ends; an
// inside-frame pen keeps an ellipse's outline, t pixels thick, inside the bounding
// rectangle, while a solid pen centres it on the rectangle's edge. Pen and brush colours
// land as black or white by luminance (is_black).
#pragma once

#include "gdi/gdi.h"

namespace krom::gdi {

struct Point {
    int x = 0;
    int y = 0;
};

// Stands in for Ellipse: the ellipse inscribed in the rectangle whose corners are
// (left, top) and (right, bottom), the right column and the bottom row not included, so
// that (0, 0, w, h) covers pixels 0..w-1 and 0..h-1. The outline, t pixels thick measured
// inwards, is drawn with the pen; the inside with the brush (a null brush leaves it as it
// is). An outline thicker than half the ellipse fills it whole. Rectangles given the
// wrong way round are turned round; an empty one draws nothing. False without a bitmap,
// or for a side longer than 2^24 (nothing is drawn then).
bool ellipse(KromDC* dc, int left, int top, int right, int bottom);

// Stands in for MoveToEx: makes (x, y) the current position, and hands back the previous
// one when `previous` is not null. Draws nothing. False for a null context.
bool move_to(KromDC* dc, int x, int y, Point* previous = nullptr);

// Stands in for LineTo: a straight line with the pen from the current position to (x, y),
// which becomes the current position. A one-pixel line lights the pixels nearest the
// exact line, one per step along its longer axis, from the start up to but not including
// the end (so lines drawn one after another do not light their joints twice). A pen of
// width t lights every pixel whose centre lies within t/2 of the segment (round ends);
// a centre exactly t/2 away counts when it lies above the stroke or on its left, so that
// a horizontal or vertical stroke is exactly t pixels wide. A stroke of even width and its
// mirror image light mirrored pixels. False without a bitmap (the
// position moves all the same).
bool line_to(KromDC* dc, int x, int y);

}  // namespace krom::gdi
