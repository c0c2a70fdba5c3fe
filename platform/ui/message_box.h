// The message box of the platform: one line on standard error unless the host installed
// its own handler. Styles: 48 an error (OK button, exclamation), 64 information.
#pragma once

#include <winkrom.h>

namespace krom {

constexpr int MB_STYLE_ERROR = 48;
constexpr int MB_STYLE_INFO = 64;

// Shows text under caption and returns when the message has been delivered (the
// original box returned when the user closed it). No owner window exists here. The
// default box writes cause, when there is one, on a line of its own under the message;
// a handler gets caption and text only and reads the cause with K_Get_LastError.
void message_box(const char* text, const char* caption, int style, const char* cause = nullptr);

void set_message_handler(KromMessageHandler handler, void* user);

}  // namespace krom
