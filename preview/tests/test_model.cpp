// The printer model's character sets, the warnings for what a printer misprints without a
// word, the label size and resolution options, and where each drawn field came from.
#include "preview_support.h"

namespace {

using krompreview::Label;
using krompreview::Message;
using preview_test::black_bounds;
using preview_test::render;

// The picture of one text field, with the stream's settings lines before it.
std::vector<std::uint8_t> text_picture(const std::string& settings, const std::string& bytes) {
    auto r = render(settings + "N\nq120\nQ40,0\nA4,4,0,4,1,1,N,\"" + bytes + "\"\nP1\n");
    EXPECT_EQ(r.labels.size(), 1u) << r.all_messages();
    return r.labels.empty() ? std::vector<std::uint8_t>() : r.labels[0].bits;
}

TEST(CodePages, TextIsDrawnAsTheSelectedSetSays) {
    struct Same {
        const char* name;
        std::string settings, bytes;        // drawn in the stream's set ...
        std::string other_settings, other;  // ... the same letters as these
    };
    const std::vector<Same> same = {
        // Windows-1252 without an I line: 0x80 is the euro sign, as in Windows-1250.
        {"euro sign in the default set", "", "\x80", "I8,B,001\n", "\x80"},
        {"e acute: Windows-1252 and DOS 437", "", "\xE9", "I8,0,001\n", "\x82"},
        {"C cedilla: DOS 437 and Windows-1252", "I8,0,001\n", "\x80", "", "\xC7"},
        {"Latin-1 letters in DOS 850", "I8,1,044\n", "\x9A", "", "\xDC"},
        {"A umlaut in the 7-bit German set", "I7,2,049\n", "[", "", "\xC4"},
        {"pound sign in the 7-bit British set", "I7,1,044\n", "#", "", "\xA3"},
        {"a 7-bit set reads seven bits", "I7,2,049\n", "\xDB", "", "\xC4"},
        {"Cyrillic in Windows-1251", "I8,C,007\n", "\xC4", "I8,2,001\nI8,C,007\n", "\xC4"},
        {"an unknown set keeps the one before", "I8,0,001\nI8,Z,001\n", "\x82", "", "\xE9"},
    };
    for (const auto& c : same) {
        SCOPED_TRACE(c.name);
        auto a = text_picture(c.settings, c.bytes);
        auto b = text_picture(c.other_settings, c.other);
        EXPECT_EQ(a, b);
        EXPECT_NE(a, text_picture("", " "));  // something is drawn
    }
    // The euro sign and the DOS 437 C cedilla differ: the I line changes what 0x80 prints.
    EXPECT_NE(text_picture("", "\x80"), text_picture("I8,0,001\n", "\x80"));
}

TEST(CodePages, TheDrawnTextIsReportedInUtf8) {
    auto r = render("N\nA1,1,0,2,1,1,N,\"5 \x80\"\nI8,0,001\nA1,30,0,2,1,1,N,\"\x82t\xE9\"\nP1\n");
    ASSERT_EQ(r.labels.size(), 1u);
    EXPECT_EQ(r.labels[0].items.at(0).text, "5 \u20AC");       // Windows-1252
    EXPECT_EQ(r.labels[0].items.at(1).text, "\u00E9t\u0398");  // DOS 437: e acute, t, theta
}

TEST(CodePages, AnUnknownSelectionIsReported) {
    auto r = render("I8,Z,001\nI9,0,001\nI8,0,001\n");
    ASSERT_EQ(r.messages.size(), 2u) << r.all_messages();
    EXPECT_EQ(r.messages[0].line, 1u);
    EXPECT_NE(r.messages[0].text.find("text stays in Windows-1252"), std::string::npos) << r.messages[0].text;
    EXPECT_EQ(r.messages[1].line, 2u);
}

// ---- warnings ----------------------------------------------------------------------------

std::string box_label() { return "N\nq200\nQ100,0\n"; }

std::string pcx_dot() {
    // A 1 x 1 black PCX picture.
    std::string out(128, '\0');
    out[0] = 0x0A, out[1] = 5, out[2] = 1, out[3] = 1, out[65] = 1, out[66] = 2, out[68] = 1;
    out += "\xC1\x7F\xC1\xFF";
    return out;
}

std::string store(const std::string& name) {
    std::string p = pcx_dot();
    return "GM\"" + name + "\"" + std::to_string(p.size()) + "\n" + p;
}

TEST(Warnings, WhatAPrinterMisprintsSilentlyIsAWarningWithItsLine) {
    struct Case {
        const char* name;
        std::string stream;
        const char* text;    // part of the one warning; null: no warning at all
        std::uint32_t line;  // the line it names
    };
    const std::string head = box_label();  // three lines
    const std::vector<Case> cases = {
        {"text inside the label", head + "A10,10,0,3,1,1,N,\"inside\"\nP1\n", nullptr, 0},
        {"text running off the right edge", head + "A150,10,0,3,1,1,N,\"WIDE TEXT\"\nP1\n",
         "field partly off the label, cut (it covers x 150 to 257, y 10 to 29; the label is 200 x 100 dots)", 4},
        {"text turned off the top", head + "A10,10,2,3,1,1,N,\"up\"\nP1\n", "partly off", 4},
        {"a box below the label", head + "X10,150,2,50,180\nP1\n", "field wholly off the label, not printed", 4},
        {"a line left of the label", head + "LO-20,10,30,2\nP1\n", "partly off", 4},
        {"a barcode after the reference point", head + "R100,0\nB120,10,0,3,2,4,20,N,\"ABC\"\nP1\n", "wholly off", 5},
        {"a field of a recalled form names the form's line",
         "FS\"F\"\nA190,10,0,3,1,1,N,\"x\"\nFE\n" + head + "FR\"F\"\nP1\n", "partly off", 2},
        // (the PCX picture begins with an LF byte: the printer counts it as a line too)
        {"a graphic stored again while placed", store("G") + head + "GG1,1,\"G\"\n" + store("G") + "P1\n",
         "graphic \"G\" is stored again while this label still places it (GG on line 6)", 7},
        {"a graphic deleted while placed", store("G") + head + "GG1,1,\"G\"\nGK\"*\"\nP1\n", "is deleted", 7},
        {"a graphic stored again after N", store("G") + head + "GG1,1,\"G\"\nP1\nN\n" + store("G") + "P1\n", nullptr, 0},
        {"EAN-13 of letters", head + "B1,1,0,E30,2,4,20,N,\"ABC\"\nP1\n", "barcode E30 cannot hold the data \"ABC\"", 4},
        {"Code 39 of lower case", head + "B1,1,0,3,1,2,20,N,\"a~b\"\nP1\n", "barcode 3 cannot hold", 4},
        {"PDF417 beyond its capacity", head + "b1,1,P,100,100,8,0,1,1,3,3,0,0,\"" + std::string(3000, 'Z') + "\"\nP1\n",
         "PDF417 cannot hold the data", 4},
        {"an unknown barcode selector", head + "B1,1,0,ZZ,2,4,20,N,\"1\"\nP1\n", "unknown barcode selector", 4},
        {"an unknown font", head + "A1,1,0,9,1,1,N,\"x\"\nP1\n", "font 1 to 5", 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = render(c.stream);
        std::vector<Message> warnings;
        for (const auto& m : r.messages)
            if (m.warning) warnings.push_back(m);
        if (!c.text) {
            EXPECT_TRUE(r.messages.empty()) << r.all_messages();
            continue;
        }
        ASSERT_EQ(warnings.size(), 1u) << r.all_messages();
        EXPECT_NE(warnings[0].text.find(c.text), std::string::npos) << warnings[0].text;
        EXPECT_EQ(warnings[0].line, c.line);
        // The offset is that of the line named.
        std::size_t offset = 0;
        for (std::uint32_t l = 1; l < c.line; ++l) offset = c.stream.find('\n', offset) + 1;
        EXPECT_EQ(warnings[0].offset, offset);
    }
}

TEST(Warnings, AFieldIsWarnedOfOnceAndMistakesAreNoWarnings) {
    auto r = render(box_label() + "X150,150,2,180,180\nP3\nP1\nWHAT\n");
    ASSERT_EQ(r.messages.size(), 2u) << r.all_messages();
    EXPECT_TRUE(r.messages[0].warning);
    EXPECT_FALSE(r.messages[1].warning);   // an unknown command is a mistake, not a misprint
}

// ---- options and items ---------------------------------------------------------------------

TEST(Options, ResolutionsAndTheLabelSizeForStreamsThatSetNone) {
    struct Case {
        int dpi;
        long long width, length;
        int want_w, want_h, font5_w, font5_h;
    };
    const std::vector<Case> cases = {
        {152, 0, 0, 608, 912, 24, 36},    {203, 0, 0, 812, 1218, 32, 48},
        {300, 0, 0, 1200, 1800, 48, 80},  {600, 0, 0, 2400, 3600, 96, 160},
        {203, 406, 203, 406, 203, 32, 48}, {250, 0, 0, 812, 1218, 32, 48},   // another dpi: 203
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dpi);
        krompreview::Options o;
        o.dpi = c.dpi;
        o.width = c.width;
        o.length = c.length;
        auto r = render("N\nA0,0,0,5,1,1,N,\"W\"\nP1\n", o);
        ASSERT_EQ(r.labels.size(), 1u);
        EXPECT_EQ(r.labels[0].width, c.want_w);
        EXPECT_EQ(r.labels[0].height, c.want_h);
        EXPECT_EQ(r.labels[0].items.at(0).width, c.font5_w);
        EXPECT_EQ(r.labels[0].items.at(0).height, c.font5_h);
    }
    // q and Q still set the size.
    krompreview::Options o;
    o.width = 406;
    o.length = 203;
    auto r = render("q300\nQ150,24\nN\nP1\n", o);
    ASSERT_EQ(r.labels.size(), 1u);
    EXPECT_EQ(r.labels[0].width, 300);
    EXPECT_EQ(r.labels[0].height, 150);
}

TEST(Items, EachDrawnFieldNamesTheLineThatPlacedIt) {
    const std::string s = "N\r\nq200\r\nQ100,0\r\nA10,10,0,2,1,1,N,\"a\"\r\nX1,1,1,50,50\r\n"
                          "FS\"F\"\r\nLO5,5,10,2\r\nFE\r\nFR\"F\"\r\nP1\r\n";
    auto r = render(s);
    ASSERT_EQ(r.labels.size(), 1u) << r.all_messages();
    const auto& items = r.labels[0].items;
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].line, 4u);
    EXPECT_EQ(items[0].offset, s.find("A10"));
    EXPECT_EQ(items[1].line, 5u);
    EXPECT_EQ(items[1].offset, s.find("X1"));
    EXPECT_EQ(items[2].line, 7u);   // the form's line
    EXPECT_EQ(items[2].offset, s.find("LO5"));
    EXPECT_EQ(black_bounds(r.labels[0])[0], 1);
}

}  // namespace
