// What the fuzz targets share: one session on the recording port with a reference device
// of its own, emptied after every input, and a file that holds the input for the calls
// that read files.
#pragma once

#include <winkrom.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "session/state.h"

namespace fuzz {

// Messages off, a virtual 203-dpi reference device (the targets must not depend on the
// installed printers) and an open session whose writes the fake port records.
inline bool set_up() {
    K_Set_DebugDialog(0);
    if (K_Set_PrinterDC(K_Create_VirtualDC(203)) != 1) return false;
    return K_CreatePrn(10, "fuzz.prn") == 0;
}

// What one input left in the label goes, so memory stays flat over a long run.
inline void reset_label() {
    krom::S.SendBuffer.clear();
    krom::S.CommandBuffer.truncate(3);
    krom::S.GraphicBuffer.clear();
}

// A file of the fuzzer's own, rewritten with every input; its name gives the graphic name.
class InputFile {
public:
    explicit InputFile(const char* name) {
        const char* dir = std::getenv("TMPDIR");
        path_ = std::string(dir != nullptr && *dir != 0 ? dir : "/tmp") + "/krom-fuzz-" + std::to_string(::getpid());
        ::mkdir(path_.c_str(), 0700);
        path_ += "/";
        path_ += name;
    }
    ~InputFile() { ::unlink(path_.c_str()); }
    const char* write(const std::uint8_t* data, std::size_t size) {
        const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) std::abort();
        for (std::size_t done = 0; done < size;) {
            const ssize_t n = ::write(fd, data + done, size - done);
            if (n <= 0) std::abort();
            done += static_cast<std::size_t>(n);
        }
        ::close(fd);
        return path_.c_str();
    }

private:
    std::string path_;
};

}  // namespace fuzz
