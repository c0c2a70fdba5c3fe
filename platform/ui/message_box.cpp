#include "ui/message_box.h"

#include <cstddef>
#include <cstdio>

#include "session/lock.h"
#include "session/state.h"

namespace krom {

namespace {

// The default box's line on standard error, gathered in pieces so that the line is
// written in few writes and without taking memory.
class ErrorLine {
public:
    ~ErrorLine() { flush(); }
    // Control bytes (below 0x20 but CR, LF and TAB, and 0x7F) go out as \xNN: a message
    // often quotes a file name, and one holding ESC sequences must not drive the user's
    // terminal.
    ErrorLine& escaped(const char* s) {
        static constexpr char kHex[] = "0123456789ABCDEF";
        for (const unsigned char* p = reinterpret_cast<const unsigned char*>(s); *p != 0; ++p) {
            const unsigned char c = *p;
            if ((c < 0x20 && c != '\r' && c != '\n' && c != '\t') || c == 0x7F) {
                put('\\'), put('x'), put(kHex[c >> 4]), put(kHex[c & 15]);
            } else {
                put(static_cast<char>(c));
            }
        }
        return *this;
    }
    ErrorLine& plain(const char* s) {
        while (*s != 0) put(*s++);
        return *this;
    }

private:
    void put(char c) {
        if (used_ == sizeof buf_) flush();
        buf_[used_++] = c;
    }
    void flush() {
        if (used_ != 0) std::fwrite(buf_, 1, used_, stderr);
        used_ = 0;
    }
    char buf_[512];
    std::size_t used_ = 0;
};

}  // namespace

void message_box(const char* text, const char* caption, int style, const char* cause) {
    // The session's own handler: each printer's messages go where its program wants them.
    if (S.MessageHandler != nullptr) {
        S.MessageHandler(caption, text, style, S.MessageUser);
        return;
    }
    // A text that holds CR LF is written with it, as the box would show two lines.
    {
        ErrorLine line;
        line.escaped(caption).plain(": ").escaped(text).plain("\n");
        if (cause != nullptr && *cause != 0) line.escaped(cause).plain("\n");
    }
    std::fflush(stderr);
}

void set_message_handler(KromMessageHandler handler, void* user) {
    S.MessageHandler = handler;
    S.MessageUser = user;
}

}  // namespace krom

extern "C" WINKROM_API void K_Set_MessageHandler(KromMessageHandler handler, void* user) {
    KROM_SESSION_LOCK();
    krom::set_message_handler(handler, user);
}
