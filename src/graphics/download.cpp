// Graphic download and placement, the last step of every picture call.
#include "commands/fields.h"
#include "graphics/graphic.h"
#include "session/state.h"

namespace krom {

bool bad_graphic_name(const char* name) { return bad_quoted_name(name); }

int queue_graphic(const char* name, const std::uint8_t* bytes, std::uint32_t len) {
    const std::uint32_t mark = S.SendBuffer.length();
    // The printer reads the store line up to its LF, then exactly len image bytes.
    Line& line = S.LineBuffer;
    line.cmd("GM\"").text(name).raw("\"").num(len).raw("\n");
    if (const int rc = line.append_to(S.SendBuffer); rc != 0) return rc;
    if (const int rc = S.SendBuffer.append(bytes, len); rc != 0) {
        S.SendBuffer.truncate(mark);
        return rc;
    }
    return 0;
}

int place_graphic(const char* name, int x, int y) {
    Line& line = S.LineBuffer;
    line.cmd("GG").num(x).comma().num(y).raw(",\"").text(name).raw("\"\r\n");
    return line.append_to(S.CommandBuffer);
}

int download_and_place(const char* name, int x, int y) {
    const std::uint32_t mark = S.SendBuffer.length();
    if (const int rc = queue_graphic(name, S.GraphicBuffer.data(), S.GraphicBuffer.length()); rc != 0) return rc;
    if (const int rc = place_graphic(name, x, y); rc != 0) {
        // A stored graphic that the label never prints is only wasted printer memory, but
        // the call reports failure, so it leaves nothing behind.
        S.SendBuffer.truncate(mark);
        return rc;
    }
    return 0;
}

}  // namespace krom
