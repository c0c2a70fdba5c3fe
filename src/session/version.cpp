// Library information and the messages switch.
#include <winkrom.h>

#include <cstdio>

#include "session/errors.h"
#include "session/lock.h"
#include "session/state.h"
#include "ui/message_box.h"

namespace krom {
namespace {

constexpr char kVersionCaption[] = "Dynamic Link Library for KROM";

struct VersionText {
    char text[32];
    VersionText() { std::snprintf(text, sizeof text, "Version: %d.%02d BW", LibraryVersion / 100, LibraryVersion % 100); }
};

// The text stays valid while the library is loaded; written once, whichever thread asks first.
const char* version_text() {
    static const VersionText version;
    return version.text;
}

// 1 shows the version box whatever ShowMessages holds; false for a bad argument.
bool version_request(int nShowMessage, const char* function) {
    if (nShowMessage == 1) {
        message_box(version_text(), kVersionCaption, MB_STYLE_INFO);
        return true;
    }
    if (nShowMessage == 0) return true;
    report(Err::VersionArgument, function);
    return false;
}

}  // namespace
}  // namespace krom

using namespace krom;

extern "C" {

WINKROM_API const char* K_Get_DLL_Version(int nShowMessage) {
    KROM_SESSION_LOCK();
    return version_request(nShowMessage, __func__) ? version_text() : nullptr;
}

WINKROM_API int K_Get_DLL_VersionA(int nShowMessage) {
    KROM_SESSION_LOCK();
    return version_request(nShowMessage, __func__) ? LibraryVersion : 0;
}

WINKROM_API int K_Set_DebugDialog(int nEnable) {
    KROM_SESSION_LOCK();
    if (nEnable != 0 && nEnable != 1) return report(Err::DebugDialogEnable, __func__);
    S.ShowMessages = nEnable;
    return 0;
}

}  // extern "C"
