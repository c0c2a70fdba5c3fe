// One process-wide lock around every export.
//
// The library keeps one session per process. A program that calls it from several
// threads gets its calls one after another instead of a corrupted session. The lock is
// recursive: a message handler installed by the host may call the library again, and the
// older names call their twins.
#pragma once

#include <mutex>

#include "session/errors.h"

namespace krom {

std::recursive_mutex& session_mutex();

}  // namespace krom

// The first statement of every exported function; the call scope keeps the session's
// last error (session/errors.h).
#define KROM_SESSION_LOCK() \
    const std::lock_guard<std::recursive_mutex> krom_session_guard(::krom::session_mutex()); \
    const ::krom::CallScope krom_call_scope
