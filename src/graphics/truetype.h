// Text in an installed scalable font as a picture: the common body of the three text
// calls and its renderer.
#pragma once

namespace krom {

// Checks the placement (x, y >= 0, a name and a text; a name without CR, LF or '"'; a
// height and width that no picture could exceed), renders the text and downloads and
// places it under name. 0, 2441, 3020, 3021, 3000 or 3070; nothing appended on failure.
int On_Text_TrueType(int x, int y, int height, int width, const char* faceName, int rotation, int weight, int italic,
                     int underline, int strikeOut, int charSet, const char* name, const char* data, int opaque,
                     unsigned int textColor, unsigned int backColor);

// Renders the text into GraphicBuffer as a PCX image, on a surface exactly the size of
// the turned text (its width rounded up to a multiple of 8). 0, 3020, 3021, the reference
// printer's code, 3070, or -1 when the text would make a picture past 65,536 dots a side
// or too large to hold (the caller refuses it with its argument code).
int On_FontToGraphic(const char* data, int height, int width, const char* faceName, int rotation, int weight,
                     int italic, int underline, int strikeOut, int charSet, int opaque, unsigned int textColor,
                     unsigned int backColor);

}  // namespace krom
