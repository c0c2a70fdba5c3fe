// The lock every export takes: the calling thread's session's own.
//
// Calls on different sessions run in parallel; calls on one session from several threads
// run one after another instead of corrupting it. The lock is recursive: a message
// handler installed by the host may call the library again, and the older names call
// their twins. While it is held, `S` names that session's record.
#pragma once

#include "session/session.h"

#include "session/errors.h"

namespace krom {

class SessionCall {
public:
    SessionCall() : session_(selected_session()), outer_(t_active) {
        session_.lock.lock();
        ++session_.calls;
        t_active = &session_.state;
    }
    ~SessionCall() {
        t_active = outer_;
        --session_.calls;
        session_.lock.unlock();
    }
    SessionCall(const SessionCall&) = delete;
    SessionCall& operator=(const SessionCall&) = delete;

private:
    KromSession& session_;
    SessionState* outer_;  // the record of the call this one runs inside, if any
};

}  // namespace krom

// The first statement of every exported function; the call scope keeps the session's
// last error (session/errors.h).
#define KROM_SESSION_LOCK()                                   \
    const ::krom::SessionCall krom_session_guard;             \
    const ::krom::CallScope krom_call_scope
