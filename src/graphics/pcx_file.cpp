// PCX files the calling program already has: sent as they are, or placed when the
// printer holds them already.
#include <winkrom.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "graphics/bmp.h"
#include "graphics/graphic.h"
#include "session/alloc.h"
#include "session/errors.h"
#include "session/lock.h"
#include "session/state.h"

namespace krom {

namespace {

// The whole of a regular file: its bytes in storage from krom_malloc, or the call's code.
struct FileBytes {
    std::uint8_t* data = nullptr;
    std::uint32_t size = 0;
};

int read_whole_file(const char* path, FileBytes& out, const char* caller) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        note_file_cause(path, errno);
        return report_fmt(Err::GetPcxOpen, caller, path);
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        note_file_cause(path, "not a regular file");
        return report_fmt(Err::GetPcxOpen, caller, path);
    }
    // The store line's count is 32 bits: a larger file cannot be held for sending.
    if (static_cast<std::uint64_t>(st.st_size) > UINT32_MAX) {
        ::close(fd);
        note_file_cause(path, "larger than 4 GiB");
        return report(Err::GetPcxAlloc, caller);
    }
    const auto length = static_cast<std::size_t>(st.st_size);
    auto* data = static_cast<std::uint8_t*>(krom_malloc(length));
    if (data == nullptr) {
        ::close(fd);
        return report(Err::GetPcxAlloc, caller);
    }
    // A file that shrinks while it is read is sent as far as it goes: the store line
    // carries the count of bytes actually read, never bytes that were not.
    std::size_t got = 0;
    while (got < length) {
        const ssize_t n = ::read(fd, data + got, length - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            note_file_cause(path, errno);
            krom_free(data);
            ::close(fd);
            return report_fmt(Err::GetPcxOpen, caller, path);
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    out.data = data;
    out.size = static_cast<std::uint32_t>(got);
    return 0;
}

}  // namespace

}  // namespace krom

using namespace krom;

extern "C" {

WINKROM_API int K_Get_Pcx(int x, int y, const char* filename) {
    KROM_SESSION_LOCK();
    if (x < 0 || y < 0 || filename == nullptr) return report(Err::GetPcxVariable, __func__);
    const std::array<char, 20> name = pcx_graphic_name(filename);
    if (bad_graphic_name(name.data())) return report(Err::GetPcxVariable, __func__);
    FileBytes file;
    if (const int rc = read_whole_file(filename, file, __func__); rc != 0) return rc;

    const std::uint32_t mark = S.SendBuffer.length();
    int rc = queue_graphic(name.data(), file.data, file.size);
    krom_free(file.data);
    if (rc == 0) {
        rc = place_graphic(name.data(), x, y);
        if (rc != 0) S.SendBuffer.truncate(mark);
    }
    return rc;
}

WINKROM_API int K_Load_Pcx(int x, int y, const char* name) {
    KROM_SESSION_LOCK();
    if (x < 0 || y < 0 || name == nullptr || bad_graphic_name(name)) return report(Err::LoadPcxVariable, __func__);
    return place_graphic(name, x, y);
}

}  // extern "C"
