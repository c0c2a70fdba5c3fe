/*
 * Decodes text of a numbered character set into UTF-32, appended to the caller's string.
 * decode_text splits the bytes into single characters and lead/trail pairs by the code page's byte
 * ranges, then asks a Table for each one. A Table converts through iconv on first use and caches
 * the answer, and Tables themselves are made on demand and shared by all threads. Two locks are
 * involved: one guards the list of Tables while a Table is found or made, the other is the Table's
 * own, held for a whole text. Character set 2 bypasses all this and maps by plain addition.
 */
#include "gdi/codepage.h"

#include <iconv.h>

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <string_view>
#include <vector>

namespace krom::gdi {
namespace {

enum class Kind { Single, ShiftJis, Hangul, Gb, Big5 };

struct CodePage {
    const char* name;
    Kind kind;
};

// Unlisted numbers read as CP1252, and so would 2, which is why callers test for 2 themselves.
CodePage code_page_of(int char_set) {
    switch (char_set) {
        case 128: return {"CP932", Kind::ShiftJis};
        case 129: return {"CP949", Kind::Hangul};
        case 134: return {"CP936", Kind::Gb};
        case 136: return {"CP950", Kind::Big5};
        case 161: return {"CP1253", Kind::Single};
        case 162: return {"CP1254", Kind::Single};
        case 163: return {"CP1258", Kind::Single};
        case 177: return {"CP1255", Kind::Single};
        case 178: return {"CP1256", Kind::Single};
        case 186: return {"CP1257", Kind::Single};
        case 204: return {"CP1251", Kind::Single};
        case 222: return {"CP874", Kind::Single};
        case 238: return {"CP1250", Kind::Single};
        case 255: return {"CP437", Kind::Single};
        default: return {"CP1252", Kind::Single};
    }
}

bool in(unsigned b, unsigned lo, unsigned hi) { return b >= lo && b <= hi; }

bool is_lead(Kind kind, unsigned b) {
    switch (kind) {
        case Kind::Single: return false;
        // The gap 0xA0 to 0xDF is left out because CP932 keeps its half-width katakana there as
        // single bytes.
        case Kind::ShiftJis: return in(b, 0x81, 0x9F) || in(b, 0xE0, 0xFC);
        case Kind::Hangul:
        case Kind::Gb:
        case Kind::Big5: return in(b, 0x81, 0xFE);
    }
    return false;
}

bool is_trail(Kind kind, unsigned b) {
    switch (kind) {
        case Kind::Single: return false;
        case Kind::ShiftJis: return in(b, 0x40, 0x7E) || in(b, 0x80, 0xFC);
        case Kind::Hangul: return in(b, 0x41, 0x5A) || in(b, 0x61, 0x7A) || in(b, 0x81, 0xFE);
        case Kind::Gb: return in(b, 0x40, 0x7E) || in(b, 0x80, 0xFE);
        case Kind::Big5: return in(b, 0x40, 0x7E) || in(b, 0xA1, 0xFE);
    }
    return false;
}

// One code page's characters, looked up through iconv the first time each is needed
// and kept for the life of the process. Shared by every session: whoever reads or fills
// it holds its lock (the lookups fill the table, and one iconv descriptor serves them).
class Table {
public:
    explicit Table(const CodePage& page) : page_(page) {
        cd_ = iconv_open("UTF-32LE", page.name);
        singles_.fill(kNotYet);
    }
    ~Table() {
        if (cd_ != reinterpret_cast<iconv_t>(-1)) iconv_close(cd_);
    }
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;

    char32_t single(unsigned b) {
        char32_t& c = singles_[b];
        if (c == kNotYet) {
            const char in[1] = {static_cast<char>(b)};
            c = convert(in, 1);
        }
        return c;
    }

    // False when memory runs out.
    bool pair(unsigned lead, unsigned trail, char32_t& out) {
        // The 65536 slots (256 KB) are taken only when a first pair turns up, so single-byte code
        // pages never pay for them.
        if (pairs_.empty()) {
            try {
                pairs_.assign(65536, kNotYet);
            } catch (const std::bad_alloc&) {
                return false;
            }
        }
        // Lead 0x82 with trail 0xA0 lands in slot 0x82A0.
        char32_t& c = pairs_[(lead << 8) | trail];
        if (c == kNotYet) {
            const char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
            c = convert(in, 2);
        }
        out = c;
        return true;
    }

    Kind kind() const { return page_.kind; }

    // single() and pair() do not take this themselves; the caller must already hold it.
    std::mutex lock;

private:
    // Lies above the last Unicode code point, 0x10FFFF, so no converted character looks like an
    // empty slot.
    static constexpr char32_t kNotYet = 0xFFFFFFFF;

    // Exactly one character from the bytes, or kUnmapped.
    char32_t convert(const char* bytes, std::size_t n) {
        // When iconv does not offer the code page, ASCII still decodes and everything else is
        // unmapped.
        if (cd_ == reinterpret_cast<iconv_t>(-1)) return n == 1 && static_cast<unsigned char>(bytes[0]) < 0x80
                                                              ? static_cast<char32_t>(bytes[0])
                                                              : kUnmapped;
        // Clears any state left by an earlier conversion that failed midway, which could otherwise
        // leak into this one.
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char* src = const_cast<char*>(bytes);
        std::size_t src_left = n;
        unsigned char buf[16];
        char* dst = reinterpret_cast<char*>(buf);
        std::size_t dst_left = sizeof buf;
        if (iconv(cd_, &src, &src_left, &dst, &dst_left) == static_cast<std::size_t>(-1) || src_left != 0) {
            return kUnmapped;
        }
        // Code pages that combine a letter with a following accent hold the letter back
        // until they know no accent comes.
        if (iconv(cd_, nullptr, nullptr, &dst, &dst_left) == static_cast<std::size_t>(-1)) return kUnmapped;
        // A slot holds one character, so a code that yields none or several counts as unmapped.
        if (sizeof buf - dst_left != 4) return kUnmapped;
        return static_cast<char32_t>(buf[0] | (buf[1] << 8) | (buf[2] << 16) | (static_cast<std::uint32_t>(buf[3]) << 24));
    }

    CodePage page_;
    iconv_t cd_;
    std::array<char32_t, 256> singles_;
    std::vector<char32_t> pairs_;
};

Table* table_for(int char_set) {
    static std::array<std::unique_ptr<Table>, 256> tables;
    static std::mutex tables_lock;
    // Every set that reads as Windows-1252 shares one table.
    const CodePage page = code_page_of(char_set);
    // Slot 0 is free for sharing because set 0 is itself CP1252. Sets 0 and 1 both use slot 0,
    // while 204 keeps slot 204.
    const int slot = page.kind == Kind::Single && std::string_view(page.name) == "CP1252" ? 0 : (char_set & 0xFF);
    const std::lock_guard<std::mutex> hold(tables_lock);
    std::unique_ptr<Table>& t = tables[static_cast<std::size_t>(slot)];
    // If allocation fails the slot stays empty, so a later call tries again.
    if (!t) t.reset(new (std::nothrow) Table(page));
    return t.get();
}

}  // namespace

const char* code_page_name(int char_set) { return char_set == 2 ? nullptr : code_page_of(char_set).name; }

bool is_double_byte(int char_set) { return char_set != 2 && code_page_of(char_set).kind != Kind::Single; }

bool decode_text(int char_set, const char* bytes, std::size_t n, std::u32string& out) {
    try {
        // No byte yields more than one character, so this one reservation covers every push_back
        // below.
        out.reserve(out.size() + n);
        const auto* p = reinterpret_cast<const unsigned char*>(bytes);
        if (char_set == 2) {
            for (std::size_t i = 0; i < n; ++i) out.push_back(kSymbolBase + p[i]);
            return true;
        }
        Table* table = table_for(char_set);
        if (table == nullptr) return false;
        const std::lock_guard<std::mutex> hold(table->lock);
        for (std::size_t i = 0; i < n; ++i) {
            const unsigned b = p[i];
            // A lead byte without a valid trail is consumed alone and the next byte is read
            // afresh: in CP932, 0x82 0x20 gives kUnmapped and then a space.
            if (is_lead(table->kind(), b) && i + 1 < n && is_trail(table->kind(), p[i + 1])) {
                char32_t c;
                if (!table->pair(b, p[i + 1], c)) return false;
                out.push_back(c);
                ++i;
            } else if (is_lead(table->kind(), b)) {
                out.push_back(kUnmapped);
            } else {
                out.push_back(table->single(b));
            }
        }
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

}  // namespace krom::gdi
