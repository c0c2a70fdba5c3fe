/*
 * Grows a byte buffer whose length and capacity are 32-bit counts, and builds text lines that are
 * appended to it whole. Appends reserve room first, then copy and advance the length. A failed
 * growth leaves the old block, length and capacity as they were.
 */
#include "session/buffer.h"

#include <charconv>
#include <cstring>
#include <limits>

#include "session/alloc.h"
#include "session/errors.h"

namespace krom {

int On_WriteToBuffer(uint32_t oldLength, uint32_t addLength, GrowBuffer& buffer) {
    const uint64_t total = uint64_t(oldLength) + addLength;
    if (total == 0) return 0;
    if (total > std::numeric_limits<uint32_t>::max()) return report(Err::MemoryAlloc, __func__);
    if (total <= buffer.capacity_) return 0;
    // Doubles from at least 64: an empty buffer asked for 100 bytes gets 128.
    uint64_t capacity = buffer.capacity_ < 64 ? 64 : buffer.capacity_;
    while (capacity < total) capacity *= 2;
    // Doubling can pass the 32-bit range although total fits, so the exact size is used.
    if (capacity > std::numeric_limits<uint32_t>::max()) capacity = total;
    void* grown = krom_realloc(buffer.data_, capacity);
    if (grown == nullptr && capacity > total) {
        capacity = total;  // no room for the spare part: try the exact size
        grown = krom_realloc(buffer.data_, capacity);
    }
    if (grown == nullptr) return report(Err::MemoryAlloc, __func__);
    buffer.data_ = static_cast<uint8_t*>(grown);
    buffer.capacity_ = static_cast<uint32_t>(capacity);
    return 0;
}

int GrowBuffer::append_growing(const void* bytes, std::size_t n) {
    if (n == 0) return 0;
    if (n > std::numeric_limits<uint32_t>::max()) return report(Err::MemoryAlloc, "On_WriteToBuffer");
    const int rc = On_WriteToBuffer(length_, static_cast<uint32_t>(n), *this);
    if (rc != 0) return rc;
    std::memmove(data_ + length_, bytes, n);
    length_ += static_cast<uint32_t>(n);
    return 0;
}

// Takes exactly n bytes without doubling, and reports failure only through its result.
bool GrowBuffer::reserve_quiet(std::size_t n) {
    if (n <= capacity_) return true;
    if (n > std::numeric_limits<uint32_t>::max()) return false;
    void* grown = krom_realloc(data_, n);
    if (grown == nullptr) return false;
    data_ = static_cast<uint8_t*>(grown);
    capacity_ = static_cast<uint32_t>(n);
    return true;
}

void GrowBuffer::release() {
    krom_free(data_);
    data_ = nullptr;
    length_ = 0;
    capacity_ = 0;
}

const char* GrowBuffer::c_str() {
    if (length_ < capacity_) {
        data_[length_] = 0;
        return reinterpret_cast<const char*>(data_);
    }
    // A full buffer must grow for the terminator, which is then taken out of the length so the
    // next append overwrites it.
    if (append("", 1) != 0) return "";
    --length_;
    return reinterpret_cast<const char*>(data_);
}

Line& Line::num(long long v) {
    // The longest value, the lowest 64-bit number, takes 20 characters with its sign.
    char digits[24];
    const std::to_chars_result r = std::to_chars(digits, digits + sizeof digits, v);
    return raw(std::string_view(digits, static_cast<std::size_t>(r.ptr - digits)));
}

Line& Line::quoted_escaped(const char* s) {
    raw("\"");
    // A null s gives just the two quotes; a"b becomes "a\"b".
    for (const char* p = s; p != nullptr && *p != 0; ++p) {
        if (*p == '\\' || *p == '"') raw("\\");
        raw(std::string_view(p, 1));
    }
    return raw("\"");
}

int Line::append_to(GrowBuffer& target) const {
    // A line already marked failed leaves target untouched.
    if (failed_) return fail(Err::MemoryAlloc);
    return target.append(buf_);
}

}  // namespace krom
