// krom-print's template: reading it, checking rows against it, and printing it through the
// label library, as a stored form or label by label.
#include "krom_print_template.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iconv.h>
#include <nlohmann/json.hpp>
#include <sstream>
#include <winkrom.h>

namespace kprint {

using json = nlohmann::json;

namespace {

// ---- barcode symbologies ------------------------------------------------------------------

struct Symbology {
    const char* name;      // as a template writes it
    const char* selector;  // the printer's barcode selector
    const char* title;     // as messages name it
    // The class of characters check_barcode lets through; template values given as an unlisted
    // selector get Check::None instead.
    Check check;
    // The lengths allowed, in rising order; empty means any length above zero. check_barcode takes
    // the last entry as the full length, the one that includes the check digit, so a new row must
    // keep that order.
    std::vector<int> digits;
};

// The list is built at the first call and then shared. Template::parse copies what it needs from
// an entry into the field, so later code never looks a symbology up again.
const std::vector<Symbology>& symbologies() {
    static const std::vector<Symbology> list = {
        {"code128", "1", "Code 128", Check::Ascii, {}},
        {"code128a", "1A", "Code 128 subset A", Check::Ascii, {}},
        {"code128b", "1B", "Code 128 subset B", Check::Ascii, {}},
        {"code128c", "1C", "Code 128 subset C", Check::Digits, {}},
        {"gs1-128", "1E", "GS1-128", Check::Ascii, {}},
        {"code39", "3", "Code 39", Check::Code39, {}},
        {"code39check", "3C", "Code 39 with check digit", Check::Code39, {}},
        {"code93", "9", "Code 93", Check::Ascii, {}},
        {"interleaved2of5", "2", "Interleaved 2 of 5", Check::Digits, {}},
        {"codabar", "K", "Codabar", Check::Codabar, {}},
        {"ean13", "E30", "EAN-13", Check::Digits, {12, 13}},
        {"ean8", "E80", "EAN-8", Check::Digits, {7, 8}},
        {"upca", "UA0", "UPC-A", Check::Digits, {11, 12}},
        {"upce", "UE0", "UPC-E", Check::Digits, {6, 7, 8}},
        {"postnet", "P", "POSTNET", Check::Digits, {5, 9, 11}},
    };
    return list;
}

// zint's numbers of the symbols the library draws.
const std::map<std::string, int>& library_symbols() {
    // Two spellings may share a number, as qr and qrcode do. A symbol that is not listed can still
    // be asked for by its number, since parse takes "symbology" as a number too.
    static const std::map<std::string, int> list = {
        {"qr", 58},      {"qrcode", 58},        {"microqr", 97},  {"datamatrix", 71}, {"aztec", 92},
        {"pdf417", 55},  {"micropdf417", 84},   {"maxicode", 57}, {"dotcode", 115},   {"hanxin", 116},
        {"gridmatrix", 104}, {"rmqr", 145},     {"codeone", 141},
    };
    return list;
}

// ---- JSON helpers -----------------------------------------------------------------------------

struct Reader {
    // A reference, not a copy: the JSON document has to outlive the Reader. In parse both live
    // until the function returns, and the fields copy their values out.
    const json& j;
    // The start of each message. It grows as parse learns more, for example "a.json: field 2"
    // becomes "a.json: field 2 (barcode)".
    std::string where;
    // Used by dots() alone; integer() returns its number unscaled.
    double scale;  // dots per unit of positions and sizes

    // With an empty key the message is about the object itself; with a key it reads like: a.json:
    // label: "width": must be a number.
    [[noreturn]] void fail(const std::string& key, const std::string& what) const {
        throw Error(where + (key.empty() ? "" : ": \"" + key + "\"") + ": " + what);
    }
    bool has(const char* key) const { return j.contains(key); }
    // The range holds for a value that is present; the fallback comes back unchecked. That lets a
    // caller use -1 for "not given" while lo is 0, as "darkness" does.
    int integer(const char* key, int fallback, int lo = INT32_MIN, int hi = INT32_MAX) const {
        if (!j.contains(key)) return fallback;
        const json& v = j[key];
        // JSON may write a whole number as 3.0, which is accepted; 3.5 is refused.
        if (!v.is_number_integer() && !(v.is_number_float() && std::floor(v.get<double>()) == v.get<double>()))
            fail(key, "must be a whole number");
        // The comparison is made in double, so a number too large for an int is refused before the
        // cast below could overflow.
        const double d = v.get<double>();
        if (d < lo || d > hi) fail(key, "must be between " + std::to_string(lo) + " and " + std::to_string(hi));
        return static_cast<int>(d);
    }
    // A position or size: dots, or millimetres or inches as the label's units say.
    int dots(const char* key, int fallback, int lo = 0) const {
        // The fallback is already in dots and is not scaled.
        if (!j.contains(key)) return fallback;
        const json& v = j[key];
        if (!v.is_number()) fail(key, "must be a number");
        // Rounds to the nearest dot before the range is tested. At 203 dpi with "mm", 10 becomes
        // 10 * 203 / 25.4 = 79.9, so 80 dots.
        const double d = std::lround(v.get<double>() * scale);
        if (d < lo || d > 1e6) fail(key, "is out of range");
        return static_cast<int>(d);
    }
    std::string text(const char* key, const std::string& fallback) const {
        if (!j.contains(key)) return fallback;
        if (!j[key].is_string()) fail(key, "must be a text");
        return j[key].get<std::string>();
    }
    bool flag(const char* key, bool fallback) const {
        if (!j.contains(key)) return fallback;
        if (!j[key].is_boolean()) fail(key, "must be true or false");
        return j[key].get<bool>();
    }
    // Takes either case and returns the capital. The fallback is returned as it is and need not be
    // among the allowed letters, so 0 can stand for "not given".
    char letter(const char* key, char fallback, const char* allowed) const {
        if (!j.contains(key)) return fallback;
        const std::string s = text(key, "");
        if (s.size() != 1 || std::strchr(allowed, std::toupper(static_cast<unsigned char>(s[0]))) == nullptr)
            fail(key, std::string("must be one of the letters ") + allowed);
        return static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])));
    }
    // A misspelt key is refused here; otherwise its default would be used without a word. Call it
    // once j is known to be an object, since the iterator of an array has no key().
    void only(std::initializer_list<const char*> keys) const {
        for (auto it = j.begin(); it != j.end(); ++it) {
            bool known = false;
            for (const char* k : keys) known = known || it.key() == k;
            if (!known) fail(it.key(), "is not a key of this object");
        }
    }
};

// Splits a text into literal and column pieces, with doubled braces standing for single ones. "No
// {id}/{{x}}" gives the literal "No ", the column "id" and the literal "/{x}". Each index stays -1
// until parse has numbered the columns.
Pattern pattern(const std::string& s, const std::string& where) {
    Pattern p;
    p.source = s;
    std::string literal;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        // Doubled braces are tested first, before a brace can open or close a column name. In
        // "{a}}}" the first '}' is consumed with the column, and the other two give one literal
        // '}'.
        if ((c == '{' || c == '}') && i + 1 < s.size() && s[i + 1] == c) {
            literal += c;
            ++i;
        } else if (c == '{') {
            // The name runs to the next '}' whatever stands between, so a column name may hold
            // spaces or punctuation, but no '}'.
            const std::size_t end = s.find('}', i + 1);
            if (end == std::string::npos) throw Error(where + ": a '{' without its '}' in \"" + s + "\"");
            if (end == i + 1) throw Error(where + ": \"{}\" names no column in \"" + s + "\" (write {{ for a brace)");
            // The literal gathered so far goes in before the column, which keeps the pieces in
            // printing order.
            if (!literal.empty()) p.pieces.push_back({false, literal, -1});
            literal.clear();
            p.pieces.push_back({true, s.substr(i + 1, end - i - 1), -1});
            // Stops on the closing brace; the loop's own step then moves past it.
            i = end;
        } else if (c == '}') {
            throw Error(where + ": a '}' without its '{' in \"" + s + "\" (write }} for a brace)");
        } else {
            literal += c;
        }
    }
    // An empty text leaves no pieces at all, which render() turns into an empty string and which
    // callers read as "not given" for "copies", "primary" and "file".
    if (!literal.empty()) p.pieces.push_back({false, literal, -1});
    return p;
}

// Date and time formats as the printer's clock writes them: "dd.mn.y4", "hh:mm:ss".
std::vector<int> clock_format(const std::string& s, bool date, const std::string& where) {
    // The numbers are the item codes that settings() hands to K_Define_Date and K_Define_Time. In
    // neither map is one name the start of another, so the order of the search does not matter.
    static const std::map<std::string, int> date_items = {{"y2", 1}, {"y4", 2}, {"me", 3}, {"mn", 4}, {"dd", 5}};
    static const std::map<std::string, int> time_items = {{"h12", 1}, {"hh", 2}, {"mm", 3}, {"ss", 4}};
    const auto& items = date ? date_items : time_items;
    std::vector<int> out;
    std::size_t i = 0;
    // At most three items with a one-byte separator after the first and the second. "dd.mn.y4"
    // gives 5, 46, 4, 46, 2, where 46 is the code of the full stop.
    for (int n = 0; n < 3 && i < s.size(); ++n) {
        bool found = false;
        for (const auto& [name, code] : items) {
            if (s.compare(i, name.size(), name) == 0) {
                out.push_back(code);
                i += name.size();
                found = true;
                break;
            }
        }
        // Leaves i where the unknown text begins, so the test after the loop refuses the format.
        if (!found) break;
        if (n < 2) {
            if (i < s.size()) {
                out.push_back(static_cast<unsigned char>(s[i]));
                ++i;
            }
        }
    }
    // Anything left over is an error, as in "dd.mn.y4x", where i stops at 8 of 9 characters.
    if (i != s.size() || out.empty())
        throw Error(where + ": \"" + s + "\" is not a " + (date ? "date" : "time") + " format such as " +
                    (date ? "dd.mn.y4" : "hh:mm:ss"));
    while (out.size() < 5) out.push_back(out.size() % 2 == 1 ? (date ? '/' : ':') : 0);
    // The result has five entries, since settings() reads d[0] to d[4] without looking at the
    // size. "hh:mm" gives 2, 58, 3 and is filled up with 58 and 0: odd places hold separators,
    // even places items.
    return out;
}

// A string is returned without JSON's quotes, a number as JSON writes it. A template may therefore
// say 42 instead of "42", but leading or trailing zeros need the quoted form: 1.50 would come out
// as 1.5.
std::string dump(const json& v) { return v.is_string() ? v.get<std::string>() : v.dump(); }

// Converts UTF-8 text to the printer's encoding; false when a character has no place in it.
bool to_encoding(const std::string& encoding, const std::string& in, std::string& out) {
    // Text made of ASCII bytes alone is copied without calling iconv, which spares most plain
    // values a conversion.
    bool ascii = true;
    for (const unsigned char c : in) ascii = ascii && c < 0x80;
    if (ascii || encoding == "UTF-8") {
        out = in;
        return true;
    }
    // iconv_open takes the target first and the source second.
    iconv_t cd = iconv_open(encoding.c_str(), "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    // Four bytes for each input byte plus eight leaves ample room, so that in a code page such as
    // CP1252 the conversion cannot run out of space.
    out.assign(in.size() * 4 + 8, '\0');
    // iconv's signature wants a non-const pointer, but it does not write to the input.
    char* src = const_cast<char*>(in.data());
    std::size_t left = in.size();
    char* dst = out.data();
    std::size_t room = out.size();
    const std::size_t rc = iconv(cd, &src, &left, &dst, &room);
    // Closed before the result is tested, so the descriptor is released on failure as well.
    iconv_close(cd);
    if (rc == static_cast<std::size_t>(-1)) return false;
    // Cuts the unused tail. "é" is two bytes in UTF-8, so the buffer has 16; CP1252 needs one of
    // them, room ends at 15 and the result has length 1.
    out.resize(out.size() - room);
    return true;
}

// Walks back from the final '>' over digits and signs until a sign stands right after a '<'.
// "100<+1>" is a suffix; "A<5>" is not, because the sign is missing.
bool has_counter_suffix(const std::string& s) {
    if (s.empty() || s.back() != '>') return false;
    std::size_t i = s.size() - 1;
    while (i > 0 && (std::isdigit(static_cast<unsigned char>(s[i - 1])) || s[i - 1] == '+' || s[i - 1] == '-')) {
        --i;
        if ((s[i] == '+' || s[i] == '-') && i > 0 && s[i - 1] == '<') return true;
    }
    return false;
}

}  // namespace

// False for an empty pattern too. The Printer uses it to tell values that change with each row
// from the template's fixed text.
bool Pattern::from_data() const {
    for (const Piece& p : pieces)
        if (p.column) return true;
    return false;
}

// ---- loading --------------------------------------------------------------------------------

Template Template::load(const std::string& path) {
    // Binary mode hands the bytes to the JSON parser unchanged.
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Error(path + ": " + std::strerror(errno));
    std::ostringstream text;
    text << in.rdbuf();
    // The path goes along for more than messages: parse derives the folder of relative pictures
    // and the default form name from it.
    return parse(text.str(), path);
}

Template Template::parse(const std::string& text, const std::string& path) {
    Template t;
    t.path = path;
    const std::size_t slash = path.rfind('/');
    // "b.json" gives ".", "a/b.json" gives "a", and "/b.json" keeps the "/" instead of becoming
    // empty. prepare() puts this in front of relative picture names.
    t.dir = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
    json doc;
    try {
        doc = json::parse(text);
    } catch (const json::parse_error& e) {
        // The library's exception is turned into Error, so callers have one type to catch for a
        // bad template.
        throw Error(path + ": not JSON: " + e.what());
    }
    Reader top{doc, path, 1};
    if (!doc.is_object()) top.fail("", "a template is a JSON object with \"label\" and \"fields\"");
    top.only({"$schema", "label", "fields", "description"});
    if (!doc.contains("label") || !doc["label"].is_object()) top.fail("label", "must be an object");
    const json& label = doc["label"];
    Reader l{label, path + ": label", 1};
    l.only({"width", "length", "gap", "units", "dpi", "origin", "darkness", "speed", "direction", "date_format",
            "time_format", "sets", "copies", "encoding", "form"});
    // Read before the units, because the scale for "mm" and "in" is worked out from it.
    t.dpi = l.integer("dpi", 203, 100, 1200);
    const std::string units = l.text("units", "dots");
    // Until here l.scale is 1, so no size may be read earlier. The same scale is later given to
    // every field's Reader, which makes one unit hold for the whole template.
    if (units == "dots") l.scale = 1;
    else if (units == "mm") l.scale = t.dpi / 25.4;
    else if (units == "in") l.scale = t.dpi;
    else l.fail("units", "must be \"dots\", \"mm\" or \"in\"");
    // -1 means not given, and settings() then leaves the printer's own value alone. A value from
    // the template cannot be negative, as dots() refuses it.
    t.width = l.dots("width", -1);
    t.length = l.dots("length", -1);
    t.gap = l.dots("gap", -1);
    // K_Set_Labgap takes length and gap together, so a gap alone could not be sent.
    if (t.gap >= 0 && t.length < 0) l.fail("gap", "needs the label's \"length\"");
    // This default is in dots whatever the label's units are.
    if (t.length >= 0 && t.gap < 0) t.gap = 24;
    if (label.contains("origin")) {
        const json& o = label["origin"];
        if (!o.is_array() || o.size() != 2 || !o[0].is_number() || !o[1].is_number())
            l.fail("origin", "must be [x, y]");
        t.origin_x = static_cast<int>(std::lround(o[0].get<double>() * l.scale));
        t.origin_y = static_cast<int>(std::lround(o[1].get<double>() * l.scale));
    }
    t.darkness = l.integer("darkness", -1, 0, 15);
    t.speed = l.integer("speed", -1, 0, 6);
    // 0 stands for not given and is not sent to the printer.
    t.direction = l.letter("direction", 0, "TB");
    // The vector stays empty when the key is absent, which settings() takes as nothing to send.
    if (label.contains("date_format")) t.date_format = clock_format(l.text("date_format", ""), true, l.where);
    if (label.contains("time_format")) t.time_format = clock_format(l.text("time_format", ""), false, l.where);
    t.sets = l.integer("sets", 1, 1, 999999);
    if (label.contains("copies")) {
        const json& c = label["copies"];
        // The range is tested as long long before the value is read as an int, so a huge number is
        // refused and not cut short.
        if (c.is_number_integer() && c.get<long long>() >= 1 && c.get<long long>() <= 999999) {
            // A fixed number becomes a pattern without columns, so prepare() has a single way of
            // working out the copies.
            t.copies = pattern(std::to_string(c.get<int>()), l.where);
        } else if (c.is_string()) {
            // The text may name a column, so whether it gives a number from 1 to 999999 is found
            // out in prepare(), row by row.
            t.copies = pattern(c.get<std::string>(), l.where + ": \"copies\"");
        } else {
            l.fail("copies", "must be a number from 1 or a text such as \"{copies}\"");
        }
    }
    t.encoding = l.text("encoding", "CP1252");
    {
        // Opened just to see whether iconv knows the name, then closed. A wrong name thus fails
        // while the template loads and not at the first value with an accent.
        iconv_t cd = iconv_open(t.encoding.c_str(), "UTF-8");
        if (cd == reinterpret_cast<iconv_t>(-1)) l.fail("encoding", "\"" + t.encoding + "\" is not an encoding iconv knows");
        iconv_close(cd);
    }
    if (label.contains("form")) {
        // true or false chooses whether a stored form is wanted; a text names the form. With true
        // the name is still taken from the file below.
        if (label["form"].is_boolean()) {
            t.form_wanted = label["form"].get<bool>();
        } else {
            t.form_name = l.text("form", "");
            if (t.form_name.empty() || t.form_name.size() > 31) l.fail("form", "must be a name of 1 to 31 characters");
            for (const char c : t.form_name)
                if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-')
                    l.fail("form", "may hold only letters, digits, '_' and '-'");
            if (t.form_name == "TEMP" || t.form_name == "READER")
                l.fail("form", "\"" + t.form_name + "\" is a name the printer treats in its own way");
        }
    }
    // Reached when the template gave no name, which includes "form": true or false.
    if (t.form_name.empty()) {
        // The file's name, as the printer's forms are named: letters and digits.
        std::string stem = path.substr(slash == std::string::npos ? 0 : slash + 1);
        // Cuts at the first dot, not the last: "price-tag.v2.json" gives "price-tag", and the loop
        // below makes "PRICETAG" of it, the hyphen dropped and the length held to 8.
        stem = stem.substr(0, stem.find('.'));
        for (const char c : stem)
            if (std::isalnum(static_cast<unsigned char>(c)) && t.form_name.size() < 8)
                t.form_name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // Covers a file name without any ASCII letter or digit, and the one the printer keeps for
        // itself.
        if (t.form_name.empty() || t.form_name == "TEMP") t.form_name = "LABEL";
    }

    if (!doc.contains("fields") || !doc["fields"].is_array()) top.fail("fields", "must be a list of fields");
    int number = 0;
    for (const json& fj : doc["fields"]) {
        // Counts from 1, for messages and for the default names of TrueType and symbol fields.
        ++number;
        Field f;
        f.number = number;
        // Built before the object test below so that its fail() can already name the field.
        Reader r{fj, path + ": field " + std::to_string(number), l.scale};
        if (!fj.is_object()) r.fail("", "must be an object");
        f.type = r.text("type", "");
        r.where += " (" + f.type + ")";
        f.x = r.dots("x", 0);
        f.y = r.dots("y", 0);
        // Shared by the field types that print a value. It works on the current f and r by
        // reference, so it must be called while they are being filled.
        auto data = [&](bool required) {
            if (!fj.contains("data")) {
                if (required) r.fail("data", "is missing");
                return;
            }
            if (!fj["data"].is_string() && !fj["data"].is_number()) r.fail("data", "must be a text");
            f.data = pattern(dump(fj["data"]), r.where + ": \"data\"");
        };
        // Length, prompt and counter belong to text and barcode fields, the two kinds that a
        // stored form can define as variables.
        auto variable = [&] {
            // 0 means not given; prepare() and describe_form() then choose a length themselves.
            f.length = r.integer("length", 0, 0, 999);
            f.prompt = r.text("prompt", "");
            if (fj.contains("counter")) {
                const json& c = fj["counter"];
                Reader cr{c, r.where + ": counter", 1};
                if (!c.is_object()) r.fail("counter", "must be an object such as {\"step\": 1}");
                cr.only({"step"});
                f.counter = true;
                f.step = cr.integer("step", 1, -999999, 999999);
                // A step of 0 would never count, and describe_form() passes 0 as the mark of an
                // ordinary variable.
                if (f.step == 0) cr.fail("step", "must not be 0");
            }
        };
        if (f.type == "text") {
            r.only({"type", "x", "y", "font", "rotation", "hor", "ver", "reverse", "data", "clock", "counter", "length",
                    "prompt"});
            f.kind = Field::Text;
            f.font = r.integer("font", 3, 0, 999);
            f.rotation = r.integer("rotation", 0, 0, 3);
            f.hor = r.integer("hor", 1, 0, 25);
            f.ver = r.integer("ver", 1, 0, 25);
            f.mode = r.flag("reverse", false) ? 'R' : 'N';
            const std::string clock = r.text("clock", "");
            // The codes 1 and 2 are recast at each call: field_whole adds 2, describe_form negates
            // them.
            if (clock == "date") f.clock = 1;
            else if (clock == "time") f.clock = 2;
            else if (!clock.empty()) r.fail("clock", "must be \"date\" or \"time\"");
            // Data is required unless the printer's clock supplies the text; the line below
            // refuses it in that case.
            data(f.clock == 0);
            if (f.clock != 0 && fj.contains("data")) r.fail("data", "a clock field prints the printer's date or time");
            variable();
            // Tested after variable(), which is what sets f.counter.
            if (f.clock != 0 && f.counter) r.fail("counter", "a clock field has no counter");
        } else if (f.type == "barcode") {
            r.only({"type", "x", "y", "rotation", "symbology", "narrow", "wide", "height", "readable", "data", "counter",
                    "length", "prompt"});
            f.kind = Field::Barcode;
            f.rotation = r.integer("rotation", 0, 0, 3);
            const std::string sym = r.text("symbology", "code128");
            bool known = false;
            for (const Symbology& s : symbologies()) {
                // The printer's selector is accepted beside the name, so "E30" gets the same
                // checks as "ean13".
                if (sym == s.name || sym == s.selector) {
                    f.selector = s.selector;
                    f.check = s.check;
                    f.digits = s.digits;
                    f.symbology_name = s.title;
                    known = true;
                }
            }
            if (!known) {
                // Any other selector the printer knows, passed on as it is.
                if (sym.empty() || sym.find_first_of(",\"\r\n") != std::string::npos)
                    r.fail("symbology", "\"" + sym + "\" is neither a symbology's name nor a printer's selector");
                f.selector = sym;
                // f.digits stays empty as well, so such a value has to be non-empty and free of
                // control characters, and nothing more is tested.
                f.check = Check::None;
                f.symbology_name = "barcode selector " + sym;
            }
            f.narrow = r.integer("narrow", 2, 1, 99);
            f.wide = r.integer("wide", 4, 1, 99);
            if (!fj.contains("height")) r.fail("height", "is missing");
            // The lower limit of 1 refuses a height that is zero or rounds down to zero.
            f.height = r.dots("height", 0, 1);
            f.human = r.flag("readable", true) ? 'B' : 'N';
            data(true);
            variable();
        } else if (f.type == "truetype") {
            r.only({"type", "x", "y", "height", "width", "face", "rotation", "weight", "italic", "underline",
                    "strikeout", "name", "data"});
            f.kind = Field::TrueType;
            if (!fj.contains("height")) r.fail("height", "is missing");
            f.height = r.dots("height", 0, 1);
            f.width = r.dots("width", 0);
            f.face = r.text("face", "Times New Roman");
            f.rotation = r.integer("rotation", 0, 0, 4);
            f.weight = r.integer("weight", 0, 0, 900);
            f.italic = r.flag("italic", false);
            f.underline = r.flag("underline", false);
            f.strikeout = r.flag("strikeout", false);
            // The field's number makes the default differ from field to field: the third field
            // gets "TT3".
            f.name = r.text("name", "TT" + std::to_string(number));
            data(true);
        } else if (f.type == "softfont") {
            r.only({"type", "x", "y", "rotation", "name", "hor", "ver", "dpi", "face", "size", "weight", "italic",
                    "data"});
            f.kind = Field::SoftFont;
            f.rotation = r.integer("rotation", 0, 0, 3);
            // letter() returns a capital and this makes it small again, so "B" and "b" in a
            // template mean the same font. field_whole passes on this single character.
            f.name = std::string(1, static_cast<char>(std::tolower(r.letter("name", 'A', "ABCDEFGHIJKLMNOPQRSTUVWXYZ"))));
            f.hor = r.integer("hor", 1, 0, 25);
            f.ver = r.integer("ver", 1, 0, 25);
            // Follows the label's resolution when that is 300 and takes 203 for any other. The
            // range lets 204 to 299 through, which the next line refuses.
            f.dpi = r.integer("dpi", t.dpi == 300 ? 300 : 203, 203, 300);
            if (f.dpi != 203 && f.dpi != 300) r.fail("dpi", "must be 203 or 300");
            f.face = r.text("face", "Times New Roman");
            if (f.face.size() > 31) r.fail("face", "is longer than 31 characters");
            // Read with integer(), so the label's units do not change it.
            f.height = r.integer("size", 12, 1, 999);  // hundredths of an inch
            f.weight = r.integer("weight", 400, 0, 900);
            f.italic = r.flag("italic", false);
            data(true);
        } else if (f.type == "maxicode") {
            r.only({"type", "x", "y", "service_class", "country", "postal_code", "data"});
            f.kind = Field::Maxi;
            f.service_class = r.integer("service_class", 1, 0);
            f.country = r.integer("country", 0, 0);
            f.postal = r.integer("postal_code", 0, 0);
            data(true);
        } else if (f.type == "pdf417") {
            r.only({"type", "x", "y", "max_width", "max_height", "ecc", "compression", "module", "bar_height", "rows",
                    "columns", "truncate", "rotation", "data"});
            f.kind = Field::Pdf417;
            f.max_width = r.dots("max_width", 400);
            f.max_height = r.dots("max_height", 300);
            f.ecc = r.integer("ecc", 2, 0, 8);
            f.compression = r.integer("compression", 0, 0, 1);
            f.module = r.integer("module", 2, 2, 9);
            f.bar_height = r.integer("bar_height", 8, 4, 99);
            f.rows = r.integer("rows", 0, 0);
            f.columns = r.integer("columns", 0, 0);
            f.truncate = r.integer("truncate", 0, 0, 1);
            f.rotation = r.integer("rotation", 0, 0, 3);
            data(true);
        } else if (f.type == "symbol") {
            r.only({"type", "x", "y", "symbology", "name", "module", "quiet_zone", "option_1", "option_2", "option_3",
                    "input_mode", "primary", "columns", "rows", "rotation", "data"});
            f.kind = Field::Symbol;
            if (!fj.contains("symbology")) r.fail("symbology", "is missing (qr, datamatrix, aztec, ... or zint's number)");
            // A number is taken as it is, within 1 to 999; a text must be one of the names in
            // library_symbols(), so "58" in quotes is refused.
            if (fj["symbology"].is_number_integer()) {
                f.zint = r.integer("symbology", 58, 1, 999);
            } else {
                const std::string s = r.text("symbology", "");
                const auto it = library_symbols().find(s);
                if (it == library_symbols().end()) r.fail("symbology", "\"" + s + "\" is not a symbol the library draws");
                f.zint = it->second;
            }
            f.name = r.text("name", "SYM" + std::to_string(number));
            f.module = r.integer("module", 2, 1, 99);
            // One number serves both directions; a pair gives horizontal first. Both are scaled by
            // the label's units.
            if (fj.contains("quiet_zone")) {
                const json& q = fj["quiet_zone"];
                if (q.is_number()) {
                    f.quiet_x = f.quiet_y = r.dots("quiet_zone", 0);
                } else if (q.is_array() && q.size() == 2 && q[0].is_number() && q[1].is_number()) {
                    f.quiet_x = static_cast<int>(std::lround(q[0].get<double>() * l.scale));
                    f.quiet_y = static_cast<int>(std::lround(q[1].get<double>() * l.scale));
                } else {
                    r.fail("quiet_zone", "must be a number or [horizontal, vertical]");
                }
            }
            f.option_1 = r.integer("option_1", 0);
            f.option_2 = r.integer("option_2", 0);
            f.option_3 = r.integer("option_3", 0);
            f.input_mode = r.integer("input_mode", 0, 0);
            if (fj.contains("primary")) f.primary = pattern(r.text("primary", ""), r.where + ": \"primary\"");
            f.columns = r.integer("columns", 0, 0);
            f.rows = r.integer("rows", 0, 0);
            // In degrees here, unlike the text and barcode fields, which count 0 to 3.
            f.rotation = r.integer("rotation", 0, 0, 270);
            if (f.rotation % 90 != 0) r.fail("rotation", "must be 0, 90, 180 or 270");
            data(true);
        } else if (f.type == "line") {
            r.only({"type", "x", "y", "width", "height", "mode"});
            f.kind = Field::Line;
            f.width = r.dots("width", 0);
            f.height = r.dots("height", 0);
            f.line_mode = r.letter("mode", 'O', "OEW");
        } else if (f.type == "box") {
            r.only({"type", "x", "y", "x_end", "y_end", "thickness"});
            f.kind = Field::Box;
            f.x_end = r.dots("x_end", 0);
            f.y_end = r.dots("y_end", 0);
            f.thickness = r.dots("thickness", 1, 1);
        } else if (f.type == "picture") {
            r.only({"type", "x", "y", "file"});
            f.kind = Field::Picture;
            f.file = pattern(r.text("file", ""), r.where + ": \"file\"");
            // Tests the source and not the pieces, which catches a missing key and an empty text
            // alike.
            if (f.file.source.empty()) r.fail("file", "is missing");
        } else {
            r.fail("type", "\"" + f.type +
                               "\" is not a field type (text, barcode, truetype, softfont, maxicode, pdf417, symbol, "
                               "line, box, picture)");
        }
        // f is moved from here and must not be used again in this turn of the loop.
        t.fields.push_back(std::move(f));
    }
    // Number the columns in order of first use.
    auto index = [&](Pattern& p) {
        // A name seen before keeps its number. The texts "{name}" and "{sku} {name}" give the
        // columns name, sku and the indexes 0, 1, 0. A Row must hold its values in this same
        // order.
        for (Pattern::Piece& piece : p.pieces) {
            if (!piece.column) continue;
            std::size_t i = 0;
            while (i < t.columns.size() && t.columns[i] != piece.text) ++i;
            if (i == t.columns.size()) t.columns.push_back(piece.text);
            piece.index = static_cast<int>(i);
        }
    };
    // Runs when every field has been read. The copies come last, so a column used for nothing else
    // stands at the end of the list.
    for (Field& f : t.fields) {
        index(f.data);
        index(f.primary);
        index(f.file);
    }
    index(t.copies);
    return t;
}

// ---- checking a row ------------------------------------------------------------------------

namespace {

// Joins literals and row values. The row must have a value for each of the template's columns, as
// the index is used without a test.
std::string render(const Pattern& p, const Row& row) {
    std::string out;
    for (const Pattern::Piece& piece : p.pieces) out += piece.column ? row[piece.index] : piece.text;
    return out;
}

// The column a value comes from, for messages: the first the pattern names.
std::string column_of(const Pattern& p) {
    // For a pattern made of literals the result is empty, and the message then names no column.
    for (const Pattern::Piece& piece : p.pieces)
        if (piece.column) return piece.text;
    return "";
}

// Used inside prepare() alone, which catches it and throws an Error that names the column.
struct ValueError {
    std::string column, what;
};

// Never returns, so the checks that call it need no else branch.
[[noreturn]] void bad(const Pattern& p, const std::string& what) { throw ValueError{column_of(p), what}; }

// Writes a value so that it stays on one line of a message: a tab becomes \x09, a line feed \n.
// Bytes from 0x80 up pass unchanged, which the unsigned char makes sure of.
std::string shown(const std::string& s) {
    std::string out = "\"";
    for (const unsigned char c : s) {
        if (c == '\r') out += "\\r";
        else if (c == '\n') out += "\\n";
        else if (c < 0x20 || c == 0x7f) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else out += static_cast<char>(c);
    }
    return out + "\"";
}

// The order matters: characters first, then emptiness, length and check digit. The arithmetic at
// the end relies on every character already being a digit.
void check_barcode(const Field& f, const std::string& v) {
    const std::string& name = f.symbology_name;
    for (const unsigned char c : v) {
        bool ok = true;
        switch (f.check) {
            case Check::None: ok = c >= 0x20; break;
            case Check::Ascii: ok = c >= 0x20 && c < 0x7f; break;
            case Check::Digits: ok = c >= '0' && c <= '9'; break;
            // strchr also finds the terminating NUL of its list, so the "&& c" is needed to refuse
            // a NUL in the value. The same holds for Codabar.
            case Check::Code39: ok = std::strchr("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ -.$/+%", c) != nullptr && c; break;
            case Check::Codabar: ok = std::strchr("0123456789-$:/.+ABCD", c) != nullptr && c; break;
        }
        if (!ok) {
            const char* takes = f.check == Check::Digits   ? "takes only digits"
                                : f.check == Check::Code39 ? "takes only 0-9, A-Z, space and - . $ / + %"
                                : f.check == Check::Codabar ? "takes only 0-9, - $ : / . + and A-D"
                                : f.check == Check::Ascii   ? "takes only printable ASCII characters"
                                                            : "cannot hold control characters";
            bad(f.data, name + " " + takes + ": " + shown(v));
        }
    }
    // An empty value passes the loop above untested, and symbologies without a list of lengths
    // would let it through.
    if (v.empty()) bad(f.data, name + " needs data, the value is empty");
    if (!f.digits.empty()) {
        bool fits = false;
        std::string counts;
        for (const int n : f.digits) {
            fits = fits || static_cast<int>(v.size()) == n;
            // Builds the words for the message: 6, 7 and 8 become "6, 7 or 8", with "or" before
            // the last entry.
            counts += (counts.empty() ? "" : n == f.digits.back() ? " or " : ", ") + std::to_string(n);
        }
        if (!fits) bad(f.data, name + " takes " + counts + " digits, not " + std::to_string(v.size()) + ": " + shown(v));
        // Applies to a value of the full length. A 12-digit EAN-13 is accepted without its check
        // digit, and UPC-E and POSTNET are not worked out here.
        if ((f.selector == "E30" || f.selector == "E80" || f.selector == "UA0") &&
            static_cast<int>(v.size()) == f.digits.back()) {
            // The last digit is the check digit: the weights 3 and 1 alternate from the right.
            int sum = 0;
            for (std::size_t i = 0; i + 1 < v.size(); ++i)
                sum += (v[v.size() - 2 - i] - '0') * (i % 2 == 0 ? 3 : 1);
            // For the EAN-8 value 12345670 the sum is 7*3 + 6 + 5*3 + 4 + 3*3 + 2 + 1*3 = 60, and
            // the digit is 0. The outer % 10 is what turns 10 into 0 here.
            const int want = (10 - sum % 10) % 10;
            if (v.back() - '0' != want)
                bad(f.data, name + " check digit of " + shown(v) + " should be " + std::to_string(want));
        }
    }
}

}  // namespace

// Decides once, for all rows, whether the template can go as a stored form, and gives each field
// its role in it. reason_ holds why it cannot; while it is empty the stored form is used.
Printer::Printer(const Template& t, int copies_override) : t_(t), copies_override_(copies_override) {
    form_name_ = t.form_name;
    // A field stays Static unless the last loop finds another role for it. The -1 in the other two
    // lists means no counter.
    roles_.assign(t.fields.size(), Static);
    counter_of_.assign(t.fields.size(), -1);
    counter_no_.assign(t.fields.size(), -1);
    bool any_data = false;
    for (const Field& f : t.fields) {
        const bool filled = f.data.from_data() || f.primary.from_data() || f.file.from_data();
        any_data = any_data || filled || f.counter;
        const std::string where = "field " + std::to_string(f.number) + " (" + f.type + ")";
        // The first obstacle is the one reported. any_data is brought up to date above this line,
        // so it still takes in the remaining fields.
        if (!reason_.empty()) continue;
        // Text and barcode calls are the ones with a form variant that takes a variable; the other
        // kinds can stand in a form with fixed content.
        if (filled && f.kind != Field::Text && f.kind != Field::Barcode)
            reason_ = where + " is filled from data, which a stored form cannot carry";
        else if ((f.kind == Field::Text || f.kind == Field::Barcode) && !filled && !f.counter &&
                 has_counter_suffix(f.data.source))
            reason_ = where + " counts with a <...> suffix; a stored form counts with \"counter\"";
    }
    // The tests run from the template's own limits to its wishes, and a reason found earlier is
    // not overwritten.
    if (reason_.empty() && !t.form_wanted) reason_ = "the template asks for it (\"form\": false)";
    if (reason_.empty() && !any_data) reason_ = "nothing on the label comes from the data";
    // A text or barcode with a counter's data shows that counter.
    for (std::size_t i = 0; i < t.fields.size(); ++i) {
        const Field& f = t.fields[i];
        if ((f.kind != Field::Text && f.kind != Field::Barcode) || f.counter || f.clock != 0) continue;
        // Matches on the written data: a counter field with "0001" followed by a text with "0001"
        // links the text to the counter. Only earlier fields count, so the counter is defined
        // before it is referred to; with several matches the nearest one wins.
        for (std::size_t k = 0; k < i; ++k)
            if (t.fields[k].counter && t.fields[k].data.source == f.data.source) counter_of_[i] = static_cast<int>(k);
    }
    // The links to counters above are needed in both ways of printing; the roles below matter just
    // for a stored form.
    if (!reason_.empty()) return;

    // The stored form: the printer numbers variables and counters in the order they are
    // defined, and a field refers to the variable defined last, or to a counter by number.
    int last_variable = -1, variables = 0;
    for (std::size_t i = 0; i < t.fields.size(); ++i) {
        const Field& f = t.fields[i];
        // Tested first, since a clock field has no data and would otherwise be taken for fixed
        // text.
        if (f.kind == Field::Text && f.clock != 0) {
            roles_[i] = Clock;
            continue;
        }
        if (f.kind != Field::Text && f.kind != Field::Barcode) continue;
        if (f.counter) {
            roles_[i] = Define;
            continue;
        }
        if (counter_of_[i] >= 0) {
            roles_[i] = RefCounter;
        } else if (!f.data.from_data()) {
            continue;
        } else if (last_variable >= 0 && t.fields[last_variable].data.source == f.data.source) {
            // Works for the variable defined last and no other. The data {a}, {a}, {b}, {a} gives
            // Define, RefVariable, Define, Define: the last {a} becomes a variable again, because
            // {b} came between, and refill() sends its value twice.
            roles_[i] = RefVariable;
        } else {
            roles_[i] = Define;
            last_variable = static_cast<int>(i);
            // Counters are not part of this count, nor do they change last_variable.
            if (++variables > 100)
                throw Error(t.path + ": field " + std::to_string(f.number) + ": a stored form holds at most 100 variables");
        }
    }
}

// Turns a row into the exact bytes and numbers to print and checks them, without sending anything.
// A row with a fault ends in an Error before any of its label reaches the printer.
Prepared Printer::prepare(const Row& row) const {
    Prepared p;
    // The three lists run parallel to the template's fields; an entry with nothing to hold stays
    // empty.
    p.data.resize(t_.fields.size());
    p.primary.resize(t_.fields.size());
    p.file.resize(t_.fields.size());
    try {
        // A number given from outside wins, and the template's copies are then not even rendered,
        // so a bad value in that column does no harm.
        if (copies_override_ > 0) {
            p.copies = copies_override_;
        } else if (!t_.copies.pieces.empty()) {
            const std::string c = render(t_.copies, row);
            char* end = nullptr;
            // strtol sets errno on overflow but does not reset it, so it is cleared first. The
            // test of *end refuses "3 pcs", and the test for empty is needed because strtol ends
            // at once on "" with *end at the NUL.
            errno = 0;
            const long n = std::strtol(c.c_str(), &end, 10);
            if (c.empty() || *end != '\0' || errno != 0 || n < 1 || n > 999999)
                bad(t_.copies, "the number of copies must be a whole number from 1 to 999999, not " + shown(c));
            p.copies = static_cast<int>(n);
        }
        for (std::size_t i = 0; i < t_.fields.size(); ++i) {
            const Field& f = t_.fields[i];
            // Done for fixed text too, as field_whole takes every value from p.data. The checks
            // after the conversion work on the printer's bytes, not on UTF-8.
            const std::string utf8 = render(f.data, row);
            if (!to_encoding(t_.encoding, utf8, p.data[i]))
                bad(f.data, shown(utf8) + " has a character that " + t_.encoding + " cannot write");
            const std::string& v = p.data[i];
            if (!f.data.from_data() && !f.counter) continue;  // the template's own text was checked when loaded
            if (v.find_first_of("\r\n") != std::string::npos)
                bad(f.data, "a line break cannot be printed in one field: " + shown(v));
            if (f.kind == Field::Barcode) check_barcode(f, v);
            // Checked for fields that define a variable or counter. The size is in bytes after
            // conversion, so "é" counts as one in CP1252. Without a length the limit is 99, the
            // same as describe_form() declares for a variable.
            if ((roles_[i] == Define || f.counter) && stored_form()) {
                const int room = f.length > 0 ? f.length : 99;
                if (static_cast<int>(v.size()) > room)
                    bad(f.data, "the value has " + std::to_string(v.size()) + " characters, the form's field " +
                                    std::to_string(room) + ": " + shown(v));
            }
            if (f.counter) {
                // A start from the template is first moved on to its present count. counter_value
                // returns text that is not all digits unchanged, so the test below still sees it.
                const std::string start = f.data.from_data() ? v : counter_value(f, v);
                if (start.empty() || start.find_first_not_of("0123456789") != std::string::npos)
                    bad(f.data, "a counter starts from digits, not " + shown(v));
            }
            if (f.kind == Field::Text && f.data.from_data() && !stored_form()) {
                // The value is passed on with c_str(), which would end it at the first NUL.
                // Barcodes need no such test, as check_barcode refuses control characters.
                if (v.find('\0') != std::string::npos) bad(f.data, "the value holds a NUL character");
            }
        }
        for (std::size_t i = 0; i < t_.fields.size(); ++i) {
            const Field& f = t_.fields[i];
            if (!f.primary.pieces.empty() && !to_encoding(t_.encoding, render(f.primary, row), p.primary[i]))
                bad(f.primary, "the primary message has a character that " + t_.encoding + " cannot write");
            if (!f.file.pieces.empty()) {
                std::string file = render(f.file, row);
                if (file.empty()) bad(f.file, "the picture's file name is empty");
                // Relative names count from the template's folder and not from the current one:
                // "logo.pcx" beside "labels/a.json" becomes "labels/logo.pcx". The path is not
                // converted to the printer's encoding, because it names a file.
                if (file[0] != '/') file = t_.dir + "/" + file;
                p.file[i] = file;
            }
        }
    } catch (const ValueError& e) {
        std::size_t index = 0;
        while (index < t_.columns.size() && t_.columns[index] != e.column) ++index;
        // A fault in fixed text has no column, and the message then begins with the fault itself.
        throw Error((e.column.empty() ? std::string("") : "column \"" + e.column + "\": ") + e.what);
    }
    return p;
}

// ---- printing -----------------------------------------------------------------------------

std::string last_message;

// Keeps just the latest message, for check_call to add to its error. Either pointer may be null
// and then counts as empty.
void keep_message(const char* caption, const char* text, int, void*) {
    last_message = std::string(caption != nullptr ? caption : "") + ": " + (text != nullptr ? text : "");
}

// Every printer call that passes through here ends in an Error unless it returned 0. Clearing the
// message on success keeps an old one from being blamed for a later failure.
void check_call(int rc, const char* call) {
    if (rc == 0) {
        last_message.clear();
        return;
    }
    // Starts out empty, so a cause the library does not fill in is left out of the text.
    char cause[512] = "";
    K_Get_LastError(cause, sizeof cause);
    std::string text = std::string(call) + " failed with " + std::to_string(rc);
    if (!last_message.empty()) text += " (" + last_message + ")";
    if (cause[0] != '\0') text += ": " + std::string(cause);
    // Cleared before the throw, so that the next failure starts afresh.
    last_message.clear();
    throw Error(text);
}

// Sent once, ahead of the form or the first label. What the template leaves out is skipped, and
// the printer keeps its own setting.
void Printer::settings() {
    if (t_.width >= 0) check_call(K_Set_Labwidth(t_.width), "K_Set_Labwidth");
    if (t_.length >= 0) check_call(K_Set_Labgap(t_.length, t_.gap), "K_Set_Labgap");
    if (t_.origin_x >= 0) check_call(K_Set_Originpoint(t_.origin_x, t_.origin_y), "K_Set_Originpoint");
    // 0 is a real value here and for the speed, so the test is for -1 and below, not for zero.
    if (t_.darkness >= 0) check_call(K_Set_Darkness(t_.darkness), "K_Set_Darkness");
    if (t_.speed >= 0) check_call(K_Set_Speed(t_.speed), "K_Set_Speed");
    if (t_.direction != 0) check_call(K_Set_Direction(t_.direction), "K_Set_Direction");
    const auto& d = t_.date_format;
    // clock_format has filled the list to five entries, which makes the fixed indexes valid.
    if (!d.empty()) check_call(K_Define_Date(d[0], d[1], d[2], d[3], d[4]), "K_Define_Date");
    const auto& h = t_.time_format;
    if (!h.empty()) check_call(K_Define_Time(h[0], h[1], h[2], h[3], h[4], 0), "K_Define_Time");
}

// A counter whose start the template gives: its value for the next label, as the printer
// would have counted it.
std::string Printer::counter_value(const Field& f, const std::string& start) const {
    // A start that comes from the row is returned as it is, since each row brings its own. Text
    // that is not all digits also comes back unchanged for prepare() to refuse.
    if (f.data.from_data() || start.find_first_not_of("0123456789") != std::string::npos || start.empty()) return start;
    // With the start "0098", step 1 and 5 sets done this is 98 + 5 = 103, which the padding below
    // makes "0103".
    long long v = std::stoll(start) + f.step * sets_done_;
    // A counter that runs downwards stops at 0, so no minus sign appears.
    if (v < 0) v = 0;
    std::string s = std::to_string(v);
    // Keeps the width of the start as a minimum; a number that outgrows it gets longer, as "99"
    // becomes "100".
    if (s.size() < start.size()) s.insert(0, start.size() - s.size(), '0');
    return s;
}

// Sends one field complete with its value. whole_label() uses it for all fields, describe_form()
// for those whose content is fixed.
void Printer::field_whole(const Field& f, const Prepared& p, std::size_t i) {
    // A copy, because the value of a linked counter may replace it below.
    std::string v = p.data[i];
    bool filled = f.data.from_data();
    // With one set a label the counter's value is known here, so the linked field can be given the
    // same digits as the counter itself. Marking it as filled chooses the call that takes them
    // literally.
    if (counter_of_[i] >= 0 && !stored_form() && t_.sets == 1) {
        // The value the counter's own field writes out on this label.
        const int k = counter_of_[i];
        v = counter_value(t_.fields[k], p.data[k]);
        filled = true;
    }
    // Points into v, so v must not change from here on.
    const char* d = v.c_str();
    switch (f.kind) {
        case Field::Text:
            if (f.clock != 0) {
                // The text is empty and the clock's code plus 2 goes in its place: 3 for the date,
                // 4 for the time.
                check_call(K_Prn_Text_TIRVEX(f.x, f.y, f.rotation, f.font, f.hor, f.ver, f.mode, "", f.clock + 2, "", "",
                                             0, 0, 0, 0, 0),
                           "K_Prn_Text_TIRVEX");
            } else if (f.counter && t_.sets == 1) {
                // One set a label: the value is known here, and no printer counter is
                // defined anew for every label.
                const std::string c = counter_value(f, v);
                check_call(K_Prn_Text_TIRVEX_A(f.x, f.y, f.rotation, f.font, f.hor, f.ver, f.mode, c.c_str(), 0, "", "",
                                               0, 0, 0, 0, 0),
                           "K_Prn_Text_TIRVEX_A");
            } else if (f.counter) {
                // The printer counts between the sets by itself. "0100" with step 5 becomes
                // "0100<+5>"; for a negative step to_string already writes the sign, giving
                // "0100<-1>".
                const std::string c = v + "<" + (f.step > 0 ? "+" : "") + std::to_string(f.step) + ">";
                check_call(K_Prn_Text(f.x, f.y, f.rotation, f.font, f.hor, f.ver, f.mode, c.c_str()), "K_Prn_Text");
            } else if (filled) {
                // Values from the data are quoted and never read as a counter suffix.
                check_call(K_Prn_Text_TIRVEX_A(f.x, f.y, f.rotation, f.font, f.hor, f.ver, f.mode, d, 0, "", "", 0, 0, 0,
                                               0, 0),
                           "K_Prn_Text_TIRVEX_A");
            } else {
                // Fixed text goes through the call that does read a suffix, so a template may
                // write "100<+1>" in its data. The constructor keeps such a template away from the
                // stored form.
                check_call(K_Prn_Text(f.x, f.y, f.rotation, f.font, f.hor, f.ver, f.mode, d), "K_Prn_Text");
            }
            break;
        case Field::Barcode:
            // The same four cases as for text, without the clock, and chosen for the same reasons.
            if (f.counter && t_.sets == 1) {
                const std::string c = counter_value(f, v);
                check_call(K_Prn_Barcode_TIRVEX_A(f.x, f.y, f.rotation, f.selector.c_str(), f.narrow, f.wide, f.height,
                                                  f.human, c.c_str(), 0, "", "", 0, 0, 0, 0, 0),
                           "K_Prn_Barcode_TIRVEX_A");
            } else if (f.counter) {
                const std::string c = v + "<" + (f.step > 0 ? "+" : "") + std::to_string(f.step) + ">";
                check_call(K_Prn_Barcode(f.x, f.y, f.rotation, f.selector.c_str(), f.narrow, f.wide, f.height, f.human,
                                         c.c_str()),
                           "K_Prn_Barcode");
            } else if (filled) {
                check_call(K_Prn_Barcode_TIRVEX_A(f.x, f.y, f.rotation, f.selector.c_str(), f.narrow, f.wide, f.height,
                                                  f.human, d, 0, "", "", 0, 0, 0, 0, 0),
                           "K_Prn_Barcode_TIRVEX_A");
            } else {
                check_call(K_Prn_Barcode(f.x, f.y, f.rotation, f.selector.c_str(), f.narrow, f.wide, f.height, f.human, d),
                           "K_Prn_Barcode");
            }
            break;
        case Field::TrueType:
            // A width of 0 means not given and leads to the call that has no width argument.
            if (f.width == 0)
                check_call(K_Prn_Text_TrueType(f.x, f.y, f.height, f.face.c_str(), f.rotation, f.weight, f.italic,
                                               f.underline, f.strikeout, f.name.c_str(), d),
                           "K_Prn_Text_TrueType");
            else
                check_call(K_Prn_Text_TrueType_W(f.x, f.y, f.height, f.width, f.face.c_str(), f.rotation, f.weight,
                                                 f.italic, f.underline, f.strikeout, f.name.c_str(), d),
                           "K_Prn_Text_TrueType_W");
            break;
        case Field::SoftFont: {
            // The braces set every member to zero, so those not named below have a defined value.
            KromLogFont font{};
            font.height = f.height;
            font.weight = f.weight;
            font.italic = static_cast<uint8_t>(f.italic);
            // Cuts a face name that is too long for the array and ends it with a NUL in any case.
            std::snprintf(font.face_name, sizeof font.face_name, "%s", f.face.c_str());
            check_call(K_Make_SoftFont(f.x, f.y, f.rotation, f.name[0], f.hor, f.ver, f.dpi, font, d), "K_Make_SoftFont");
            break;
        }
        case Field::Maxi:
            check_call(K_Bar2d_Maxi(f.x, f.y, f.service_class, f.country, f.postal, d), "K_Bar2d_Maxi");
            break;
        case Field::Pdf417:
            check_call(K_Bar2d_PDF417(f.x, f.y, f.max_width, f.max_height, f.ecc, f.compression, f.module, f.bar_height,
                                      f.rows, f.columns, f.truncate, f.rotation, d),
                       "K_Bar2d_PDF417");
            break;
        case Field::Symbol: {
            // The arguments of the library's call, numbers and pointers alike, in their order.
            // Entries not set below are passed as 0. The pointers refer to v, p and the field's
            // name, which all outlive the call.
            intptr_t s[28] = {0};
            s[0] = f.zint;
            s[1] = reinterpret_cast<intptr_t>(d);
            s[3] = f.option_1;
            s[4] = f.option_2;
            s[5] = f.option_3;
            // No primary message is passed as a null pointer, not as an empty text.
            s[6] = f.primary.pieces.empty() ? 0 : reinterpret_cast<intptr_t>(p.primary[i].c_str());
            s[7] = f.input_mode;
            s[20] = f.columns;
            s[21] = f.rows;
            s[22] = f.rotation;
            s[23] = f.quiet_x;
            s[24] = f.quiet_y;
            s[25] = f.module;
            s[27] = reinterpret_cast<intptr_t>(f.name.c_str());
            // PDF417 has a call of its own; the list of arguments is the same, so both branches
            // must be changed together.
            if (f.zint == 55)
                check_call(K_Bar2d_PDF417_TVex(f.x, f.y, s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7], s[8], s[9],
                                               s[10], s[11], s[12], s[13], s[14], s[15], s[16], s[17], s[18], s[19],
                                               s[20], s[21], s[22], s[23], s[24], s[25], s[26], s[27]),
                           "K_Bar2d_PDF417_TVex");
            else
                check_call(K_Bar2d_Maxi_TVex(f.x, f.y, s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7], s[8], s[9], s[10],
                                             s[11], s[12], s[13], s[14], s[15], s[16], s[17], s[18], s[19], s[20], s[21],
                                             s[22], s[23], s[24], s[25], s[26], s[27]),
                           "K_Bar2d_Maxi_TVex");
            break;
        }
        case Field::Line:
            check_call(K_Draw_Line(f.line_mode, f.x, f.y, f.width, f.height), "K_Draw_Line");
            break;
        case Field::Box:
            check_call(K_Draw_Box(f.x, f.y, f.thickness, f.x_end, f.y_end), "K_Draw_Box");
            break;
        case Field::Picture: {
            const std::string& file = p.file[i];
            // The extension chooses the call, in any case of letters: "a/b.PCX" goes to K_Get_Pcx.
            // Every other name, one without a dot included, goes to K_Get_Graphic_ColorBMP.
            const std::size_t dot = file.rfind('.');
            std::string ext = dot == std::string::npos ? "" : file.substr(dot + 1);
            for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (ext == "pcx") check_call(K_Get_Pcx(f.x, f.y, file.c_str()), "K_Get_Pcx");
            else check_call(K_Get_Graphic_ColorBMP(f.x, f.y, file.c_str()), "K_Get_Graphic_ColorBMP");
            break;
        }
    }
}

// Sends all fields in the template's order and then prints. The order of the fields is therefore
// the order in which they reach the printer.
void Printer::whole_label(const Prepared& p) {
    for (std::size_t i = 0; i < t_.fields.size(); ++i) field_whole(t_.fields[i], p, i);
    if (p.copies == 1) check_call(K_Print_Out(t_.sets), "K_Print_Out");
    else check_call(K_Print_MCopy(t_.sets, p.copies), "K_Print_MCopy");
}

// Stores the label's layout under form_name_, called by print() once before the first refill().
// The name comes first, then the fields, then the save. Values of this first row are passed along,
// but refill() has to send them again to print them.
void Printer::describe_form(const Prepared& p) {
    K_Set_Form_New(form_name_.c_str());
    for (std::size_t i = 0; i < t_.fields.size(); ++i) {
        const Field& f = t_.fields[i];
        const char* prompt_c = nullptr;
        // The prompt falls back from the template's own text to the column's name and then to
        // "Field 3" or the like.
        std::string prompt = f.prompt.empty() ? column_of(f.data) : f.prompt;
        if (prompt.empty()) prompt = "Field " + std::to_string(f.number);
        prompt_c = prompt.c_str();
        const std::string value = f.counter ? counter_value(f, p.data[i]) : p.data[i];
        // A counter without a length gets the size of its start, so "0001" reserves 4 places; a
        // variable gets 99, the limit prepare() has checked against.
        const int length = f.length > 0 ? f.length : f.counter ? static_cast<int>(value.size()) : 99;
        // The slot given to the library when a counter is defined is given again by the fields
        // that refer to it. This works because the constructor links a field to earlier counters
        // only.
        int* counter = &counter_no_[i];
        // The step goes in for a counter and 0 for a variable, which is why parse refuses a step
        // of 0.
        const int kind = f.counter ? f.step : 0;
        switch (roles_[i]) {
            // Fixed content is sent as on a whole label and becomes part of the form.
            case Static: field_whole(f, p, i); break;
            case Clock:
                // The clock's code is passed negated, -1 for the date and -2 for the time, without
                // a value.
                check_call(K_Prn_Text_Form(f.x, f.y, f.rotation, f.font, f.hor, f.ver, f.mode, "", -f.clock, 0, nullptr,
                                           nullptr),
                           "K_Prn_Text_Form");
                break;
            case Define:
                if (f.kind == Field::Text)
                    check_call(K_Prn_Text_Form(f.x, f.y, f.rotation, f.font, f.hor, f.ver, f.mode, prompt_c, kind, length,
                                               value.c_str(), counter),
                               "K_Prn_Text_Form");
                else
                    check_call(K_Prn_Barcode_Form(f.x, f.y, f.rotation, f.selector.c_str(), f.narrow, f.wide, f.height,
                                                  f.human, prompt_c, kind, length, value.c_str(), counter),
                               "K_Prn_Barcode_Form");
                break;
            case RefVariable:
            case RefCounter: {
                // A reference has an empty prompt and a null value; 1 with the counter's slot
                // means a counter, 0 with no slot the variable defined last.
                const int ref_kind = roles_[i] == RefCounter ? 1 : 0;
                int* ref = roles_[i] == RefCounter ? &counter_no_[counter_of_[i]] : nullptr;
                if (f.kind == Field::Text)
                    check_call(K_Prn_Text_Form(f.x, f.y, f.rotation, f.font, f.hor, f.ver, f.mode, "", ref_kind, 0, nullptr,
                                               ref),
                               "K_Prn_Text_Form");
                else
                    check_call(K_Prn_Barcode_Form(f.x, f.y, f.rotation, f.selector.c_str(), f.narrow, f.wide, f.height,
                                                  f.human, "", ref_kind, 0, nullptr, ref),
                               "K_Prn_Barcode_Form");
                break;
            }
        }
    }
    // The first save only stores the form: the values given while describing it are not sent.
    check_call(K_Print_Form_Save(1, 1), "K_Print_Form_Save");
}

// Prints one row through the stored form. It walks the fields in the same order as
// describe_form(), and the two loops must stay in step or values would land in the wrong fields.
void Printer::refill(const Prepared& p) {
    // After the form is stored the form calls only hand over the values, in the order the
    // printer asks for them.
    for (std::size_t i = 0; i < t_.fields.size(); ++i) {
        // Fixed text, clocks and references are already in the form and take no value.
        if (roles_[i] != Define) continue;
        const Field& f = t_.fields[i];
        // A counter with a fixed start is worked out anew from sets_done_ for each label, in the
        // same way as when printing label by label.
        const std::string value = f.counter ? counter_value(f, p.data[i]) : p.data[i];
        if (f.kind == Field::Text)
            check_call(K_Prn_Text_Form(f.x, f.y, f.rotation, f.font, f.hor, f.ver, f.mode, "", 0, 0, value.c_str(),
                                       nullptr),
                       "K_Prn_Text_Form");
        else
            check_call(K_Prn_Barcode_Form(f.x, f.y, f.rotation, f.selector.c_str(), f.narrow, f.wide, f.height, f.human,
                                          "", 0, 0, value.c_str(), nullptr),
                       "K_Prn_Barcode_Form");
    }
    // One set with the row's number of copies.
    check_call(K_Print_Form_Save(1, p.copies), "K_Print_Form_Save");
}

// Takes rows that prepare() has passed. The first call also sends the settings and, if one is
// used, the form, and then prints its row like any other.
void Printer::print(const Prepared& p) {
    if (!started_) {
        settings();
        if (stored_form()) describe_form(p);
        // Set after both steps have succeeded, so if one throws, the next call starts with the
        // settings again.
        started_ = true;
    }
    // sets_done_ moves on after the label has gone out without an error, so a failed label does
    // not use up a counter value.
    if (stored_form()) refill(p);
    else whole_label(p);
    // The printer counts once a label set; copies repeat a set unchanged.
    sets_done_ += stored_form() ? 1 : t_.sets;
}

}  // namespace kprint
