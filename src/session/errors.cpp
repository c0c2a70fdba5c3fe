#include "session/errors.h"

#include <winkrom.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "session/lock.h"
#include "session/state.h"
#include "ui/message_box.h"

namespace krom {

namespace {

struct Entry {
    int code;
    bool always;
    const char* message;
};

constexpr Entry kEntries[] = {
#define KROM_ERROR(name, code, always, message) {code, always != 0, message},
#include "session/errors.def"
#undef KROM_ERROR
};

const Entry& entry(Err e) { return kEntries[static_cast<int>(e)]; }

// The depth of the exports running on the session (S.CallDepth; a handler's call on
// another session starts a depth of that session's own), and whether the outermost has
// yet to record a failure (S.CallFresh): its first one replaces the last error of an
// earlier call.

void begin_failure() {
    if (!S.CallFresh) return;
    S.CallFresh = false;
    S.LastErrorCode = 0;
    S.LastErrorCause.clear();
}

void record(int code) {
    begin_failure();
    S.LastErrorCode = code;
}

void show(const Entry& en, const char* function, const char* text) {
    if (text == nullptr) return;
    if (!en.always && S.ShowMessages != 1) return;
    try {
        std::string caption(function);
        caption += "()";
        message_box(text, caption.c_str(), MB_STYLE_ERROR, S.LastErrorCause.empty() ? nullptr : S.LastErrorCause.c_str());
    } catch (...) {
        // No room even for the caption: the code is still returned.
    }
}

}  // namespace

CallScope::CallScope() {
    if (S.CallDepth++ == 0) S.CallFresh = true;
}

CallScope::~CallScope() {
    if (--S.CallDepth != 0) return;
    // A call that succeeded (or whose failure the Part ignores) leaves no error behind.
    if (S.CallFresh || S.LastErrorCode == 0) {
        S.LastErrorCode = 0;
        S.LastErrorCause.clear();
    }
    S.CallFresh = false;
}

void keep_last_error() { S.CallFresh = false; }

void note_cause(const std::string& text) {
    begin_failure();
    try {
        S.LastErrorCause = text;
    } catch (...) {
        S.LastErrorCause.clear();
    }
}

void note_file_cause(const char* path, const char* what) {
    try {
        note_cause(std::string(path != nullptr ? path : "(no file named)") + ": " + what);
    } catch (...) {
    }
}

void note_file_cause(const char* path, int err) { note_file_cause(path, std::strerror(err)); }

int error_code(Err e) { return entry(e).code; }
const char* error_message(Err e) { return entry(e).message; }

int fail(Err e) {
    record(entry(e).code);
    return entry(e).code;
}

int fail_code(int code) {
    record(code);
    return code;
}

int report(Err e, const char* function) {
    const Entry& en = entry(e);
    record(en.code);
    show(en, function, en.message);
    return en.code;
}

int report_code(Err e, const char* function, int code) {
    record(code);
    show(entry(e), function, entry(e).message);
    return code;
}

int report_fmt(Err e, const char* function, const char* arg) {
    const Entry& en = entry(e);
    record(en.code);
    if (en.message == nullptr) return en.code;
    try {
        std::string text(en.message);
        const auto at = text.find("%s");
        if (at != std::string::npos) text.replace(at, 2, arg != nullptr ? arg : "");
        show(en, function, text.c_str());
    } catch (...) {
    }
    return en.code;
}

}  // namespace krom

extern "C" WINKROM_API int K_Get_LastError(char* text, int size) {
    KROM_SESSION_LOCK();
    krom::keep_last_error();
    const std::string& cause = krom::S.LastErrorCause;
    if (text != nullptr && size > 0) {
        const std::size_t n = std::min<std::size_t>(cause.size(), static_cast<std::size_t>(size) - 1);
        std::memcpy(text, cause.data(), n);
        text[n] = '\0';
    }
    return krom::S.LastErrorCode;
}
