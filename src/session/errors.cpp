#include "session/errors.h"

#include <string>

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

void show(const Entry& en, const char* function, const char* text) {
    if (text == nullptr) return;
    if (!en.always && S.ShowMessages != 1) return;
    try {
        std::string caption(function);
        caption += "()";
        message_box(text, caption.c_str(), MB_STYLE_ERROR);
    } catch (...) {
        // No room even for the caption: the code is still returned.
    }
}

}  // namespace

int error_code(Err e) { return entry(e).code; }
const char* error_message(Err e) { return entry(e).message; }

int report(Err e, const char* function) {
    const Entry& en = entry(e);
    show(en, function, en.message);
    return en.code;
}

int report_code(Err e, const char* function, int code) {
    show(entry(e), function, entry(e).message);
    return code;
}

int report_fmt(Err e, const char* function, const char* arg) {
    const Entry& en = entry(e);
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
