#include "ui/message_box.h"

#include <cstdio>

#include "session/lock.h"

namespace krom {

namespace {
KromMessageHandler g_handler = nullptr;
void* g_user = nullptr;
}  // namespace

void message_box(const char* text, const char* caption, int style) {
    if (g_handler != nullptr) {
        g_handler(caption, text, style, g_user);
        return;
    }
    // A text that holds CR LF is written with it, as the box would show two lines.
    std::fprintf(stderr, "%s: %s\n", caption, text);
    std::fflush(stderr);
}

void set_message_handler(KromMessageHandler handler, void* user) {
    g_handler = handler;
    g_user = user;
}

}  // namespace krom

extern "C" WINKROM_API void K_Set_MessageHandler(KromMessageHandler handler, void* user) {
    KROM_SESSION_LOCK();
    krom::set_message_handler(handler, user);
}
