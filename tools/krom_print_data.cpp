// Reading krom-print's data a chunk at a time: the file's encoding is turned into UTF-8 with
// iconv, a byte order mark is dropped, and the text goes to libcsv or is split into JSON lines.
#include "krom_print_data.h"

#include <cerrno>
#include <csignal>
#include <csv.h>
#include <cstring>
#include <fcntl.h>
#include <iconv.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

namespace kprint {

// The state behind DataReader. read_chunk() reads bytes, decoded() takes them as UTF-8, feed()
// cuts them into rows or lines, and on_row() or on_line() puts a Record into ready, from which
// next() takes them in order. Fields, lines and characters that a chunk cuts in two wait here or
// in the CSV parser for the next chunk.
struct DataReader::Impl {
    std::string path;
    const volatile std::sig_atomic_t* stop = nullptr;
    int fd = -1;
    bool own_file = false;
    bool jsonl = false;
    bool eof = false;
    bool started = false;  // the byte order mark has been looked for
    // The value -1 is what iconv_open returns on failure; here it also means that no conversion is
    // needed.
    iconv_t cd = reinterpret_cast<iconv_t>(-1);
    std::string encoding;
    std::string undecoded;  // bytes of a character that the last chunk cut in two
    std::string line;       // JSON Lines: the line read so far
    std::vector<std::string> columns;
    // CSV
    csv_parser parser{};
    bool parser_ready = false;
    std::vector<std::string> fields;
    std::vector<std::string> header;
    std::vector<int> place;  // per template column: its place in the header
    bool have_header = false;
    // Counts the records handed out, bad ones included, but not the CSV header. The first row
    // after it is 1.
    long long number = 0;
    // One chunk may complete many records or none, so they queue here until next() asks for them.
    std::deque<Record> ready;
    std::string fatal;  // a fault of the file found after the records in ready

    Impl() = default;
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
    // Also when the constructor throws (a header without a column the template needs).
    ~Impl() {
        if (parser_ready) csv_free(&parser);
        if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
        // Standard input is borrowed and stays open. own_file is set only once open() has
        // succeeded, so fd is valid here.
        if (own_file) ::close(fd);
    }

    // Called at the end of each CSV row with its cells in fields. The first row becomes the
    // header, and each later one a Record. A row of the wrong width also becomes a Record, with
    // error set, so the caller can skip it and go on.
    void on_row() {
        if (!have_header) {
            header = fields;
            have_header = true;
            place.clear();
            // Gathers all absent columns, so that one message names them together.
            std::string missing;
            for (const std::string& c : columns) {
                int at = -1;
                // The names must match exactly, and the first of two equal headers wins. For
                // template columns name and price and the header sku,price,name, place becomes 2,
                // 1.
                for (std::size_t i = 0; i < header.size() && at < 0; ++i)
                    if (header[i] == c) at = static_cast<int>(i);
                if (at < 0) missing += (missing.empty() ? "\"" : ", \"") + c + "\"";
                place.push_back(at);
            }
            if (!missing.empty())
                throw Error(path + ": the header row names no column " + missing + " (the template uses it)");
            // Without this the header's cells would stand in front of those of the first data row.
            fields.clear();
            return;
        }
        Record r;
        r.number = ++number;
        if (fields.size() < header.size()) {
            // With four header names and two cells, n is 2 and the message names column 3,
            // header[2]. An empty cell still counts as a field, so "a,,c" has three.
            const std::size_t n = fields.size();
            r.error = "column " + std::to_string(n + 1) + " (\"" + header[n] + "\") is missing: the row has " +
                      std::to_string(n) + " of the header's " + std::to_string(header.size()) + " columns";
        } else if (fields.size() > header.size()) {
            r.error = "column " + std::to_string(header.size() + 1) + " is one too many: the header names " +
                      std::to_string(header.size()) + " columns";
        } else {
            // The row is as wide as the header here, so each index in place is valid. The values
            // follow the order of the template's columns, not that of the file.
            for (const int at : place) r.values.push_back(fields[at]);
        }
        fields.clear();
        ready.push_back(std::move(r));
    }

    // Makes one Record from a JSON line. A line that cannot be used still gets a number and
    // carries its error, so one bad line does not end the reading. Blank lines are not numbered.
    void on_line(const std::string& text) {
        std::size_t end = text.size();
        if (end > 0 && text[end - 1] == '\r') --end;
        if (text.find_first_not_of(" \t\r") == std::string::npos) return;  // blank lines carry no record
        Record r;
        r.number = ++number;
        nlohmann::json j;
        try {
            j = nlohmann::json::parse(text.begin(), text.begin() + static_cast<long>(end));
        } catch (const nlohmann::json::parse_error& e) {
            r.error = std::string("not JSON: ") + e.what();
            ready.push_back(std::move(r));
            return;
        }
        if (!j.is_object()) {
            r.error = "a JSON line is an object of column names and values";
        } else {
            for (const std::string& c : columns) {
                const auto it = j.find(c);
                // A null counts as missing, the same as an absent key. Keys that the template does
                // not use are ignored.
                if (it == j.end() || it->is_null()) {
                    r.error = "column \"" + c + "\" is missing";
                    break;
                }
                if (it->is_object() || it->is_array()) {
                    r.error = "column \"" + c + "\": the value is not a text or a number";
                    break;
                }
                // A text is taken without its quotes; other values are written out as JSON, so
                // true becomes "true" and 12.50, parsed as a number, becomes "12.5".
                r.values.push_back(it->is_string() ? it->get<std::string>() : it->dump());
            }
            if (!r.error.empty()) r.values.clear();
        }
        ready.push_back(std::move(r));
    }

    void feed(const char* bytes, std::size_t n) {
        if (!jsonl) {
            // The parser keeps an unfinished field between calls, so rows may span chunks. It
            // reports a fault by taking fewer bytes than it was given.
            const std::size_t used = csv_parse(
                &parser, bytes, n,
                [](void* s, std::size_t len, void* self) {
                    static_cast<Impl*>(self)->fields.emplace_back(static_cast<const char*>(s), len);
                },
                [](int, void* self) { static_cast<Impl*>(self)->on_row(); }, this);
            if (used != n) {
                // The rows before the fault are still printed; the fault ends the data.
                eof = true;
                if (csv_error(&parser) == CSV_EPARSE)
                    fatal = (path + ": after record " + std::to_string(number) +
                                ": a double quote inside a field that does not begin with one, or text after a "
                                "field's closing quote (a quote in a field is written \"\" inside quotes)");
                else
                    fatal = path + ": after record " + std::to_string(number) + ": " + csv_strerror(csv_error(&parser));
            }
            return;
        }
        // Splitting at the byte \n cannot cut a character, since UTF-8 uses that byte for nothing
        // else. An unfinished line stays in line until the next chunk.
        for (std::size_t i = 0; i < n; ++i) {
            if (bytes[i] == '\n') {
                on_line(line);
                line.clear();
            } else {
                line += bytes[i];
            }
        }
    }

    void decoded(std::string text) {
        if (!started) {
            started = true;
            // The test comes after the conversion, so a mark that iconv passes on from another
            // encoding is found in the same three bytes. Left in place, it would become part of
            // the first column's name.
            if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
        }
        feed(text.data(), text.size());
    }

    // Reads one chunk; false at the end of the file.
    bool read_chunk() {
        char buf[65536];
        // read(2), not fread: rows that came down a pipe are printed as they arrive.
        ssize_t n = 0;
        for (;;) {
            n = ::read(fd, buf, sizeof buf);
            if (n >= 0 || errno != EINTR) break;
            // A signal while waiting for data: stop when it asked the run to stop.
            if (stop != nullptr && *stop != 0) {
                // A stop leaves the half-read row or line unfinished: neither csv_fini nor on_line
                // runs, so no partial record is handed out.
                eof = true;
                return false;
            }
        }
        if (n < 0) throw Error(path + ": " + std::strerror(errno));
        if (n == 0) {
            if (!undecoded.empty()) throw Error(path + ": the file ends inside a character of " + encoding);
            if (jsonl) {
                // The last line may lack its newline and is still a record. csv_fini does the same
                // for the last CSV row, and in strict mode reports a quote left open.
                if (!line.empty()) on_line(line);
                line.clear();
            } else {
                if (csv_fini(&parser,
                             [](void* s, std::size_t len, void* self) {
                                 static_cast<Impl*>(self)->fields.emplace_back(static_cast<const char*>(s), len);
                             },
                             [](int, void* self) { static_cast<Impl*>(self)->on_row(); }, this) != 0)
                    throw Error(path + ": the file ends inside a quoted field");
            }
            return false;
        }
        if (cd == reinterpret_cast<iconv_t>(-1)) {
            decoded(std::string(buf, static_cast<std::size_t>(n)));
            return true;
        }
        undecoded.append(buf, static_cast<std::size_t>(n));
        // A UTF-8 character takes at most four bytes, so four for each input byte leave enough
        // room.
        std::string out(undecoded.size() * 4 + 16, '\0');
        char* src = undecoded.data();
        std::size_t left = undecoded.size();
        char* dst = out.data();
        std::size_t room = out.size();
        // EINVAL only means that the chunk ends inside a character. Its bytes stay in undecoded:
        // of three UTF-16 bytes, two are converted, left is 1, and that byte waits for the next
        // chunk.
        if (iconv(cd, &src, &left, &dst, &room) == static_cast<std::size_t>(-1) && errno != EINVAL)
            throw Error(path + ": after record " + std::to_string(number) + ": bytes that are not " + encoding);
        out.resize(out.size() - room);
        undecoded.erase(0, undecoded.size() - left);
        decoded(std::move(out));
        return true;
    }
};

DataReader::DataReader(const std::string& path, const DataOptions& options, const std::vector<std::string>& columns)
    : impl_(std::make_unique<Impl>()) {
    Impl& d = *impl_;
    d.path = path == "-" ? "standard input" : path;
    d.columns = columns;
    d.stop = options.stop;
    std::string format = options.format;
    if (format.empty()) {
        // Only the lower-case endings jsonl and ndjson select JSON Lines. Anything else is read as
        // CSV, standard input included, unless --format says otherwise.
        const std::size_t dot = path.rfind('.');
        const std::string ext = dot == std::string::npos ? "" : path.substr(dot + 1);
        format = ext == "jsonl" || ext == "ndjson" ? "jsonl" : "csv";
    }
    d.jsonl = format == "jsonl";
    d.encoding = options.encoding;
    // The upper-case copy serves only the comparison, so utf-8 also passes without conversion;
    // iconv gets the name as the user wrote it.
    std::string enc;
    for (const char c : options.encoding) enc += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (enc != "UTF-8" && enc != "UTF8") {
        d.cd = iconv_open("UTF-8", options.encoding.c_str());
        if (d.cd == reinterpret_cast<iconv_t>(-1)) throw Error("\"" + options.encoding + "\" is not an encoding iconv knows");
    }
    if (path == "-") {
        d.fd = STDIN_FILENO;
    } else {
        d.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (d.fd < 0) throw Error(path + ": " + std::strerror(errno));
        d.own_file = true;
    }
    if (!d.jsonl) {
        if (csv_init(&d.parser, CSV_STRICT | CSV_STRICT_FINI) != 0) throw Error("no memory for the CSV reader");
        d.parser_ready = true;
        csv_set_delim(&d.parser, static_cast<unsigned char>(options.delimiter));
        // The header is read now, so that a column the template needs and the file lacks is
        // reported before anything is printed.
        while (!d.have_header && !d.eof && d.read_chunk()) {
        }
        if (!d.have_header && !d.fatal.empty()) throw Error(d.fatal);
        if (!d.have_header) throw Error(d.path + ": no header row naming the columns");
    }
}

DataReader::~DataReader() = default;

bool DataReader::next(Record& record) {
    Impl& d = *impl_;
    while (d.ready.empty()) {
        // Reached only when ready is empty, so the rows before the fault have been handed out.
        // fatal is cleared before the throw; eof is already set, so a later call returns false.
        if (!d.fatal.empty()) {
            const std::string fault = d.fatal;
            d.fatal.clear();
            throw Error(fault);
        }
        if (d.eof) return false;
        // A false result may still have queued a last record, so the loop looks at ready again
        // before eof ends it.
        if (!d.read_chunk()) d.eof = true;
    }
    record = std::move(d.ready.front());
    d.ready.pop_front();
    return true;
}

// Counts with a second reader of its own, so the caller's position in the file does not move. No
// columns are asked for, so none can be missing, and rows with errors are counted too. It gives -1
// for standard input, and when the file cannot be opened or read to its end.
long long count_records(const std::string& path, const DataOptions& options) {
    if (path == "-") return -1;
    try {
        DataReader reader(path, options, {});
        Record r;
        long long n = 0;
        while (reader.next(r)) ++n;
        return n;
    } catch (const Error&) {
        return -1;
    }
}

}  // namespace kprint
