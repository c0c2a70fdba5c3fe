// A session as the program holds it: the record, its lock, and who has it selected.
#pragma once

#include <atomic>
#include <mutex>

#include "perthread/selection.h"
#include "session/state.h"

struct KromSession {
    krom::SessionState state;
    // Held by every call on the session; recursive, so that a message handler may call
    // the library and the older names may call their twins.
    std::recursive_mutex lock;
    // Calls running on the session (nested ones counted too), so that it is not freed
    // under a call whose thread has meanwhile selected another session.
    std::atomic<int> calls{0};
    int selections = 0;  // threads that have it selected (the registry's count)

    bool busy() const { return calls.load() != 0; }
};

namespace krom {

using Sessions = krom_sel::Registry<KromSession>;

// The session of a program that never makes one; never freed.
KromSession& default_session();
// The calling thread's selected session, the default one when it selected none.
inline KromSession& selected_session() {
    KromSession* s = Sessions::selected();
    return s != nullptr ? *s : default_session();
}

// What K_ClosePrn does: closes the port and releases the buffers, the Chinese font
// files and the library's own reference device.
void close_session();

}  // namespace krom
