// Barcodes of the printer's selectors, drawn and then read back with zxing-cpp.
#include "preview_support.h"

namespace {

using preview_test::decode;
using preview_test::render;

// Draws barcodes through the virtual printer and checks the picture in two ways: by reading it
// back with an outside decoder, and by counting dots. one_field() wraps a single command in a job
// that sets a 600 x 400 label without a gap and prints one copy, so a render is expected to give
// one label holding one item. That item's rectangle then tells the tests where to look. Only the
// decoding test needs the reader installed.
std::string one_field(const std::string& field) { return "N\nq600\nQ400,0\n" + field + "\nP1\n"; }

TEST(Barcodes, EachSelectorDecodesToItsData) {
    if (!preview_test::have_zxing()) GTEST_SKIP() << "/usr/bin/ZXingReader (zxing-cpp-tools) is not installed";
    struct Row {
        const char* line;
        // What the reader returns, which can differ from the data in the line. 2C adds a check
        // digit: 3 x (5 + 3 + 1) + 4 + 2 = 33, so 7 fills it up to 40. K loses its start and stop
        // letters, and the MaxiCode comes back with its postcode first and its parts separated by
        // 0x1D.
        const char* decoded;
    };
    const Row rows[] = {
        {"B40,40,0,1,2,5,80,B,\"ABC-123\"", "ABC-123"},
        {"B40,40,0,0,2,5,80,N,\"Hello\"", "Hello"},
        {"B40,40,0,1A,2,5,80,N,\"ABC\"", "ABC"},
        {"B40,40,0,1B,2,5,80,N,\"abc12\"", "abc12"},
        {"B40,40,0,1C,2,5,80,N,\"123456\"", "123456"},
        {"B40,40,0,1E,2,5,80,N,\"(01)12345678901231\"", "0112345678901231"},
        {"B40,40,0,1E,2,5,80,B,\"0012345678901234567\"", "0012345678901234567"},
        {"B40,40,0,2,2,5,80,N,\"123456\"", "123456"},
        {"B40,40,0,2C,2,5,80,N,\"12345\"", "123457"},   // with its check digit
        {"B40,40,0,3,2,5,80,B,\"CODE39\"", "CODE39"},
        {"B40,40,0,3C,2,5,80,N,\"ABC12\"", "ABC12-"},   // with its check character
        {"B40,40,0,9,2,5,80,N,\"CODE93\"", "CODE93"},
        {"B40,40,0,E30,2,5,80,B,\"590123412345\"", "5901234123457"},
        {"B40,40,0,E80,2,5,80,N,\"9638507\"", "96385074"},
        {"B40,40,0,UA0,2,5,80,N,\"03600029145\"", "036000291452"},
        {"B40,40,0,UE0,2,5,80,N,\"0123456\"", "01234565"},
        {"B40,40,0,K,2,5,80,N,\"A12345B\"", "12345"},
        {"B300,40,1,1,2,5,80,B,\"TURNED\"", "TURNED"},   // a quarter turn
        {"B400,300,2,3,2,5,80,N,\"UPSIDE\"", "UPSIDE"},  // upside down
        {"b40,40,P,400,300,2,0,3,10,0,0,0,0,\"PDF data 123\"", "PDF data 123"},
        {"b40,40,M,\"999,840,12345,MAXI DATA\"", "12345\x1D" "840\x1D" "999\x1D" "MAXI DATA"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.line);
        auto r = render(one_field(row.line));
        EXPECT_EQ(r.all_messages(), "");
        ASSERT_EQ(r.labels.size(), 1u);
        ASSERT_EQ(r.labels[0].items.size(), 1u);
        EXPECT_EQ(decode(r.labels[0], r.labels[0].items[0]), row.decoded);
    }
}

// Narrow and wide bars take the dots the line asks for; the height is the bars' height.
TEST(Barcodes, BarWidthsAndHeightAreTheLinesOwn) {
    // Lengths of the runs along one row, black positive and white negative. A bar of 3 dots
    // starting at x 40 gives -40, 3. The run that reaches the right edge is not recorded.
    auto bars_of = [](const krompreview::Label& l, int y) {
        std::vector<int> runs;
        int run = 0;
        bool last = false;
        for (int x = 0; x < l.width; ++x) {
            bool b = l.black(x, y);
            if (b != last && run) runs.push_back(last ? run : -run), run = 0;
            last = b;
            ++run;
        }
        return runs;
    };
    auto r = render(one_field("B40,40,0,3,3,7,50,N,\"A\""));
    ASSERT_EQ(r.labels.size(), 1u);
    const auto& l = r.labels[0];
    for (int w : bars_of(l, 60)) {
        if (w > 0) {
            EXPECT_TRUE(w == 3 || w == 7) << w;
        }
    }
    EXPECT_EQ(r.labels[0].items[0].height, 50);
    EXPECT_TRUE(l.black(40, 40));
    EXPECT_TRUE(l.black(40, 89));
    EXPECT_FALSE(l.black(40, 90));
    EXPECT_FALSE(l.black(40, 39));

    // Postnet: tall and short bars of one height
    auto p = render(one_field("B40,40,0,P,2,4,40,N,\"12345\""));
    ASSERT_EQ(p.labels.size(), 1u);
    EXPECT_EQ(p.all_messages(), "");
    long tall = 0, bars = 0;
    // Row 79 is the last row of bars 40 high from y 40, where tall and short ones both stand; row
    // 41 is near the top, where only tall ones reach.
    for (int x = 40; x < 40 + p.labels[0].items[0].width; ++x) {
        bars += p.labels[0].black(x, 79);
        tall += p.labels[0].black(x, 41);
    }
    EXPECT_GT(tall, 0);
    EXPECT_GT(bars, tall);
}

// A MaxiCode is about 1.11 x 1.05 inches whatever the resolution.
TEST(Barcodes, MaxiCodeHasItsFixedSize) {
    for (int dpi : {203, 300}) {
        krompreview::Options o;
        o.dpi = dpi;
        auto r = render(one_field("b40,40,M,\"999,840,12345,MAXI\""), o);
        ASSERT_EQ(r.labels.size(), 1u);
        const auto& it = r.labels[0].items.at(0);
        // At 203 dpi this is 225.3 dots within 1, and the height 213.2 within about 6.
        EXPECT_NEAR(it.width, 1.11 * dpi, 1.0) << dpi;
        EXPECT_NEAR(it.height, 1.05 * dpi, 0.03 * dpi) << dpi;
    }
}

}  // namespace
