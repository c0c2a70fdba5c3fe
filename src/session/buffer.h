// Growable byte buffers and the command-line builder.
//
// A buffer holds exactly length() meaningful bytes and never a terminator the printer
// would see. Storage grows geometrically, so appending a line costs the line, not the
// whole label; the bytes and lengths a caller observes are the same as with exact growth.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace krom {

class GrowBuffer {
public:
    GrowBuffer() = default;
    GrowBuffer(const GrowBuffer&) = delete;
    GrowBuffer& operator=(const GrowBuffer&) = delete;
    ~GrowBuffer() { release(); }

    const uint8_t* data() const { return data_; }
    uint8_t* data() { return data_; }
    uint32_t length() const { return length_; }
    bool empty() const { return length_ == 0; }
    bool has_storage() const { return data_ != nullptr; }
    std::string_view view() const { return {reinterpret_cast<const char*>(data_), length_}; }

    // Adds bytes at the end: 0, or 3070 with "Memory Alloc Failed." shown under
    // "On_WriteToBuffer()" and the buffer unchanged.
    int append(const void* bytes, std::size_t n) {
        // Most appends find room: they cost the copy alone.
        if (n - 1 < std::size_t{capacity_} - length_) {
            std::memcpy(data_ + length_, bytes, n);
            length_ += static_cast<uint32_t>(n);
            return 0;
        }
        return append_growing(bytes, n);
    }
    int append(std::string_view s) { return append(s.data(), s.size()); }
    int append(const GrowBuffer& other) { return append(other.data_, other.length_); }

    // Room for n bytes in all, without a message; false when it cannot be had.
    bool reserve_quiet(std::size_t n);

    void clear() { length_ = 0; }                 // keeps the storage for the next label
    void truncate(uint32_t n) { if (n < length_) length_ = n; }
    void release();                                // frees the storage

    // A NUL-terminated view for the platform's text routines (the NUL is not counted).
    const char* c_str();

private:
    friend int On_WriteToBuffer(uint32_t oldLength, uint32_t addLength, GrowBuffer& buffer);
    int append_growing(const void* bytes, std::size_t n);
    uint8_t* data_ = nullptr;
    uint32_t length_ = 0;
    uint32_t capacity_ = 0;
};

// Makes room for addLength more bytes behind the first oldLength bytes: 0 or 3070.
int On_WriteToBuffer(uint32_t oldLength, uint32_t addLength, GrowBuffer& buffer);

// Adds bytes to a buffer (AppendToBuffer): 0 or 3070.
inline int AppendToBuffer(const void* data, std::size_t length, GrowBuffer& buffer) {
    return buffer.append(data, length);
}

// One command line, assembled piece by piece and appended in one piece. A piece that
// cannot be added marks the line failed; appending a failed line appends nothing and
// gives 3070.
class Line {
public:
    Line& cmd(std::string_view letters) { buf_.clear(); failed_ = false; return raw(letters); }
    Line& raw(std::string_view s) {
        if (!failed_ && buf_.append(s) != 0) failed_ = true;
        return *this;
    }
    Line& text(const char* s) { return raw(s != nullptr ? std::string_view(s) : std::string_view()); }
    Line& num(long long v);                 // decimal, a minus sign for negative values
    Line& ch(int letter) {                  // the low byte
        const char c = static_cast<char>(letter & 0xFF);
        return raw(std::string_view(&c, 1));
    }

    Line& comma() { return raw(","); }
    Line& quoted(const char* s) { return raw("\"").text(s).raw("\""); }
    // Quoted, with a backslash before every backslash and double quote of s.
    Line& quoted_escaped(const char* s);
    Line& crlf() { return raw("\r\n"); }

    std::string_view view() const { return buf_.view(); }
    uint32_t length() const { return buf_.length(); }
    bool failed() const { return failed_; }

    int append_to(GrowBuffer& target) const;

private:
    GrowBuffer buf_;
    bool failed_ = false;
};

}  // namespace krom
