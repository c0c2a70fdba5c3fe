// Printer memory commands, stored settings and the deletion of stored graphics. None of
// these writes to the port: their bytes wait for the next print call.
#include <winkrom.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "commands/fields.h"
#include "session/alloc.h"
#include "session/errors.h"
#include "session/lock.h"
#include "session/state.h"

namespace krom {

// Printer memory is far smaller: a larger file is not a file of printer commands.
constexpr off_t kMaxCommandFile = off_t{64} * 1024 * 1024;

// Queues the bytes of a file of printer commands unchanged in SendBuffer, ahead of the
// next label: 0, open_failed when it cannot be opened or read, is not a regular file or is
// larger than kMaxCommandFile, no_memory when its bytes find no room, 3070 when
// SendBuffer cannot grow. Shared with the form files.
int queue_file(const char* path, Err open_failed, Err no_memory, const char* caller) {
    if (path == nullptr) {
        note_file_cause(path, "no file named");
        return report(open_failed, caller);
    }
    // Opened without blocking, so that a FIFO with no writer cannot hang the call; only a
    // regular file is read, so a device such as /dev/zero cannot feed it without end.
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        note_file_cause(path, errno);
        return report(open_failed, caller);
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxCommandFile) {
        ::close(fd);
        note_file_cause(path, S_ISREG(st.st_mode) ? "larger than 64 MiB" : "not a regular file");
        return report(open_failed, caller);
    }

    // Read to the end rather than trusting the size, which may change under the call, but
    // never past the limit.
    std::size_t size = 0, room = 0;
    unsigned char* block = nullptr;
    int rc = 0;
    for (;;) {
        if (size == room) {
            if (room > static_cast<std::size_t>(kMaxCommandFile)) {
                note_file_cause(path, "larger than 64 MiB");
                rc = report(open_failed, caller);
                break;
            }
            const std::size_t grown =
                room == 0 ? static_cast<std::size_t>(st.st_size) + 1
                          : std::min(room * 2, static_cast<std::size_t>(kMaxCommandFile) + 1);
            void* p = krom_realloc(block, grown);
            if (p == nullptr) {
                rc = report(no_memory, caller);
                break;
            }
            block = static_cast<unsigned char*>(p);
            room = grown;
        }
        const ssize_t got = ::read(fd, block + size, room - size);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            note_file_cause(path, errno);
            rc = report(open_failed, caller);
            break;
        }
        if (got == 0) break;
        size += static_cast<std::size_t>(got);
    }
    ::close(fd);
    if (rc == 0) rc = S.SendBuffer.append(block, size);
    krom_free(block);
    return rc;
}

}  // namespace krom

using namespace krom;

extern "C" {

WINKROM_API int K_Set_FlashMemory(int status) {
    KROM_SESSION_LOCK();
    // What goes out now; statuses 4 to 7 also make the first save of a form and the
    // TIRVEX print add the opposite Z command behind their print line.
    static constexpr const char* kCommands[] = {
        "ZN\r\n",          "ZS\r\n",          "\x1B@0\r\nZN\r\n", "\x1B@0\r\nZS\r\n",
        "ZN\r\n",          "ZS\r\n",          "\x1B@0\r\nZN\r\n", "\x1B@0\r\nZS\r\n",
        "\x1B@0\r\nZS\r\n", "ZS\r\n",          "\x1B@0\r\n",
    };
    if (status < 0 || status > 10) return report(Err::FlashMemoryStatus, __func__);
    if (const int rc = S.SendBuffer.append(kCommands[status]); rc != 0) return rc;
    S.MemorySelect = status;
    return 0;
}

WINKROM_API int K_Initial_Setting(int kind, const char* text) {
    KROM_SESSION_LOCK();
    if ((kind != 0 && kind != 1) || text == nullptr) return report(Err::InitialSettingVariable, __func__);
    if (kind == 1) return queue_file(text, Err::InitialSettingOpen, Err::InitialSettingAlloc, __func__);
    // The caller's own settings line, sent as given: it is meant to be printer commands.
    return S.LineBuffer.cmd(text).crlf().append_to(S.SendBuffer);
}

WINKROM_API int K_Del_Pcx(const char* pcxname) {
    KROM_SESSION_LOCK();
    if (pcxname == nullptr || bad_quoted_name(pcxname)) return report(Err::DelPcxName, __func__);
    return S.LineBuffer.cmd("GK").quoted(pcxname).crlf().append_to(S.CommandBuffer);
}

}  // extern "C"
