// BMP pictures: the reader that turns a BMP file (or any block of bytes) into a packed
// DIB, and the drawing of a packed DIB onto a drawing surface.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "session/errors.h"

namespace krom {

// Where the reader's bytes come from: a file, or a block in memory.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Reads exactly n bytes at the current position; false on a short read or an error.
    virtual bool read(void* out, std::size_t n) = 0;
    // Moves to offset bytes from the start; false when that lies past the end.
    virtual bool seek(std::uint64_t offset) = 0;
    virtual std::uint64_t size() const = 0;
};

class MemorySource final : public ByteSource {
public:
    MemorySource(const void* data, std::size_t size) : data_(static_cast<const std::uint8_t*>(data)), size_(size) {}
    bool read(void* out, std::size_t n) override;
    bool seek(std::uint64_t offset) override;
    std::uint64_t size() const override { return size_; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

// A regular file opened for reading; closed when the source goes.
class FileSource final : public ByteSource {
public:
    FileSource() = default;
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;
    ~FileSource() override { close(); }
    bool open(const char* path);
    void close();
    bool read(void* out, std::size_t n) override;
    bool seek(std::uint64_t offset) override;
    std::uint64_t size() const override { return size_; }

private:
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

// A packed DIB built by the reader, in storage from krom_malloc; free with krom_free.
struct DibBlock {
    std::uint8_t* data = nullptr;
    std::size_t size = 0;
};

// Reads a BMP (14-byte file header, 40-byte info header, colour table, pixel data at the
// file header's offset) into a packed DIB. Nothing on success, else the reader's error
// (3041..3049; not shown). A picture wider or taller than 65,536 is refused (3042) from
// its header, and sizes the file cannot hold before room is made for them; an offset past
// the end of the file gives 3049. The block is filled only on success.
std::optional<Err> read_bmp(ByteSource& source, DibBlock& out);

// Reads a BMP file and renders it at its natural size into GraphicBuffer: 0, a reader code
// 3040..3049 (shown under "On_ReadBMPFile()"; 3042 also for a picture that cannot be
// drawn), or the code of the reference printer search or of the read-back.
int On_ReadBMPFile(const char* filename);

// K_Get_Graphic_ColorBMP of a BMP file's bytes handed over in memory: the graphic named
// after `filename` as the file would be, the same checks, codes and messages, and the
// same bytes queued.
int print_bmp_file_bytes(int x, int y, const char* filename, const void* bytes, std::size_t size);

// What On_DrawDIB returns for a DIB it will not draw (unknown depth or compression, no
// pixels, too large for a printer graphic): not shown, each caller reports its own code.
inline constexpr int kDibRefused = -1;

// Renders the packed DIB of `size` bytes into GraphicBuffer, stretched to width x height
// dots or at its natural size when both are 0 (one of them 0 keeps the picture's aspect).
// 0, kDibRefused, the reference printer search's code, or 3070.
int On_DrawDIB(const std::uint8_t* dib, std::size_t size, int width, int height);

// The graphic name of K_Get_Graphic_ColorBMP: after the last '/' or '\\' up to the last
// dot (the whole rest when it has none); without a separator, up to the first dot. At
// most 19 characters.
std::array<char, 20> bmp_graphic_name(const char* filename);
// The graphic name of K_Get_Pcx: the file's own name (after the last '\\', '/' or ':')
// up to its first dot. At most 19 characters.
std::array<char, 20> pcx_graphic_name(const char* filename);

}  // namespace krom
