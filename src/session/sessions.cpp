// Sessions: several printers in one process, each driven from any thread.
#include <winkrom.h>

#include "halyard/halyard.h"
#include "session/errors.h"
#include "session/lock.h"
#include "session/session.h"

namespace krom {
namespace {

// A refused request is reported to the calling thread's session, as any failing call.
void refuse(Err e, const char* function) {
    KROM_SESSION_LOCK();
    (void)report(e, function);
}

}  // namespace
}  // namespace krom

using namespace krom;

extern "C" {

WINKROM_API KromSession* K_Session_New(void) {
    KromSession* s = Sessions::make();
    if (s == nullptr) return nullptr;
    s->state.PortContext = PortContext_New();
    if (s->state.PortContext == nullptr || init_session(s->state) != 0) {
        if (s->state.PortContext != nullptr) (void)PortContext_Free(s->state.PortContext);
        (void)Sessions::unlink(s);
        delete s;
        return nullptr;
    }
    return s;
}

WINKROM_API void K_Session_Free(KromSession* s) {
    if (s == nullptr) return refuse(Err::SessionDefault, __func__);
    switch (Sessions::unlink(s)) {
        case krom_sel::Refusal::None: break;
        case krom_sel::Refusal::InUse: return refuse(Err::SessionInUse, __func__);
        case krom_sel::Refusal::NotLive: return refuse(Err::SessionUnknown, __func__);
    }
    {
        // No thread can select it any more; a call just ending lets go of the lock first.
        const std::lock_guard<std::recursive_mutex> hold(s->lock);
        SessionState* const outer = t_active;
        t_active = &s->state;
        close_session();
        t_active = outer;
    }
    (void)PortContext_Free(s->state.PortContext);
    delete s;
}

WINKROM_API KromSession* K_Session_Select(KromSession* s) {
    krom_sel::Refusal refusal;
    KromSession* const previous = Sessions::select(s, refusal);
    if (refusal != krom_sel::Refusal::None) refuse(Err::SessionUnknown, __func__);
    return previous;
}

}  // extern "C"
