#include "session/state.h"

#include <cstring>

#include "session/session.h"

namespace krom {

constinit thread_local SessionState* t_active = nullptr;

KromSession& default_session() {
    // Made on first use, so that calls from static constructors of other objects find
    // it, and never destroyed, so that threads still running at exit find it too.
    // Until a program names a form, the one it stores is TEMP (the head every open
    // writes), so a later save recalls that form rather than one without a name.
    static KromSession* const s = [] {
        auto* made = new KromSession;
        (void)init_session(made->state);
        return made;
    }();
    return *s;
}

SessionState& selected_state() { return selected_session().state; }

int init_session(SessionState& s) { return s.FormName.append("TEMP"); }

int copy_to_form(const Line& line) { return line.append_to(S.form_buf); }

int add_form_data(const char* value, std::size_t n) {
    const uint32_t before = S.FormData.length();
    if (S.FormData.append(value, n) != 0 || S.FormData.append("\r\n") != 0) {
        S.FormData.truncate(before);
        return 3070;
    }
    return 0;
}

void close_font_files() {
    std::FILE** handles[] = {&S.FontStd1_15, &S.FontStdS_15, &S.FontSpc_15, &S.FontSpcSupp_15,
                             &S.FontStd_24,  &S.FontSpc_24,  &S.FontSpcSupp_24};
    for (std::FILE** h : handles) {
        if (*h != nullptr) {
            std::fclose(*h);
            *h = nullptr;
        }
    }
}

}  // namespace krom
