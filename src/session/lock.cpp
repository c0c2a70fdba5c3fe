#include "session/lock.h"

namespace krom {

std::recursive_mutex& session_mutex() {
    // Made on first use, so calls from static constructors of other objects find it.
    static std::recursive_mutex m;
    return m;
}

}  // namespace krom
