// The monochrome graphics layer: contexts, objects, fills, read-back and DIB drawing.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gdi/dib.h"
#include "gdi/gdi.h"
#include "test_graphics_support.h"

namespace {

using namespace krom::gdi;

// A memory context on a virtual 203-dpi device with a w x h bitmap selected.
struct Canvas {
    // Members initialise in declaration order, so device and dc exist before the constructor's
    // initialiser list passes device to create_compatible_bitmap. Moving bitmap above device would
    // hand it an uninitialised pointer.
    KromDC* device = create_virtual_dc(203, DcOwner::Library);
    KromDC* dc = create_compatible_dc(device);
    MonoBitmap* bitmap;
    GdiObject* old_bitmap;

    Canvas(int w, int h) : bitmap(create_compatible_bitmap(device, w, h)) { old_bitmap = select_object(dc, bitmap); }
    // Teardown runs in reverse of setup. The bitmap has to leave dc before it is deleted, because
    // delete_object refuses an object that is still selected.
    ~Canvas() {
        select_object(dc, old_bitmap);
        delete_object(bitmap);
        delete_dc(dc);
        delete_dc(device);
    }
    // Renders the bitmap as text, top row first, with '.' for white, '#' for black and a newline
    // after every row, including the last. Expected strings have to end in a newline too.
    std::string picture() const {
        std::string out;
        for (int y = 0; y < bitmap->height(); ++y) {
            for (int x = 0; x < bitmap->width(); ++x) out += bitmap->white_at(x, y) ? '.' : '#';
            out += '\n';
        }
        return out;
    }
    // Paints the whole bitmap and then puts the previous brush back, so a test can call this in
    // the middle of its own brush selections without disturbing them.
    void fill(StockObject brush) {
        GdiObject* old = select_object(dc, stock_object(brush));
        pat_blt(dc, 0, 0, bitmap->width(), bitmap->height());
        select_object(dc, old);
    }
};

// Builds text in the layout that Canvas::picture() returns, so the two compare directly.
std::string rows(std::initializer_list<const char*> lines) {
    std::string out;
    for (const char* l : lines) out += std::string(l) + "\n";
    return out;
}

TEST(GdiLuminance, BlackBelow128) {
    struct Row {
        Color c;
        bool black;
    };
    // The greys 127 and 128 sit on either side of the threshold. The green pair does the same for
    // the channel weight: at 0.587, green 218 gives 127.97 and is black, while 219 gives 128.55
    // and is white. Pure red and pure blue both stay black.
    const Row table[] = {{0x000000, true},  {0xFFFFFF, false}, {0x7F7F7F, true}, {0x808080, false},
                         {0x0000FF, true},  {0x00FF00, false}, {0xFF0000, true}, {0x00DA00, true},
                         {0x00DB00, false}, {0xFFFF00, false}};
    for (const Row& r : table) EXPECT_EQ(is_black(r.c), r.black) << std::hex << r.c;
}

TEST(GdiContexts, SelectionHandsBackThePreviousObject) {
    Canvas canvas(8, 1);
    Pen* pen = create_pen(PenStyle::InsideFrame, 3, kBlack);
    Brush* brush = create_brush(BrushStyle::Solid, kBlack);
    Font* font = create_font(LogicalFont{.height = 40, .weight = 700, .face_name = "Liberation Serif"});
    ASSERT_TRUE(pen && brush && font);

    GdiObject* old_pen = select_object(canvas.dc, pen);
    EXPECT_EQ(old_pen, stock_object(StockObject::BlackPen));
    GdiObject* old_brush = select_object(canvas.dc, brush);
    EXPECT_EQ(old_brush, stock_object(StockObject::WhiteBrush));
    GdiObject* old_font = select_object(canvas.dc, font);
    EXPECT_EQ(old_font, stock_object(StockObject::SystemFont));
    // Selecting the null brush hands back the created one and leaves it unselected, which is why
    // it can be deleted further down without being swapped out first, unlike the pen and the font.
    EXPECT_EQ(select_object(canvas.dc, stock_object(StockObject::NullBrush)), brush);
    EXPECT_EQ(canvas.dc->font->request.face_name, "Liberation Serif");

    // A selected object is not freed: the context would point at freed storage.
    EXPECT_FALSE(delete_object(pen));
    EXPECT_FALSE(delete_object(font));
    select_object(canvas.dc, old_pen);
    select_object(canvas.dc, old_font);
    EXPECT_TRUE(delete_object(pen));
    EXPECT_TRUE(delete_object(brush));
    EXPECT_TRUE(delete_object(font));
    // Stock objects survive deletion.
    EXPECT_TRUE(delete_object(stock_object(StockObject::WhiteBrush)));
    // Painting with the brush that was just passed to delete_object shows that it still works,
    // beyond the call merely reporting success.
    canvas.fill(StockObject::WhiteBrush);
    EXPECT_EQ(canvas.picture(), "........\n");
}

TEST(GdiContexts, BitmapsGoIntoOneMemoryContext) {
    Canvas canvas(16, 2);
    EXPECT_EQ(canvas.dc->dpi, 203);
    KromDC* other = create_compatible_dc(canvas.device);
    // A refused selection returns null, which differs from a successful one, where the previously
    // selected object comes back.
    EXPECT_EQ(select_object(other, canvas.bitmap), nullptr) << "already drawn on by another context";
    EXPECT_EQ(select_object(canvas.device, canvas.bitmap), nullptr) << "a device context draws on no bitmap";
    delete_dc(other);

    KromDC* deviceless = create_dc(DcOwner::Library);
    EXPECT_EQ(create_compatible_dc(deviceless), nullptr);
    EXPECT_EQ(create_compatible_bitmap(deviceless, 8, 8), nullptr);
    EXPECT_EQ(create_compatible_bitmap(canvas.device, 0, 8), nullptr);
    // A row of 2^31 - 1 pixels takes 2^28 bytes, and that many rows come to about 2^59 bytes. The
    // product has to be refused, not wrapped to a small size that later drawing would overrun.
    EXPECT_EQ(create_compatible_bitmap(canvas.device, 0x7FFFFFFF, 0x7FFFFFFF), nullptr);
    EXPECT_TRUE(delete_dc(deviceless));
    // The pointer is stale by now, so is_live_dc and the second delete_dc have to recognise it by
    // its address, without reading through it.
    EXPECT_FALSE(is_live_dc(deviceless));
    EXPECT_FALSE(delete_dc(deviceless));
    EXPECT_EQ(create_virtual_dc(0, DcOwner::Caller), nullptr);
}

TEST(GdiDrawing, FillsAreClippedAndFollowTheBrush) {
    Canvas canvas(10, 3);
    canvas.fill(StockObject::WhiteBrush);
    GdiObject* old = select_object(canvas.dc, stock_object(StockObject::BlackBrush));
    // The requested size is far larger than the bitmap; what remains after clipping is columns 7
    // to 9 of rows 1 and 2.
    EXPECT_TRUE(pat_blt(canvas.dc, 7, 1, 1000000, 1000000));
    // The right edge is -2000000000 + 2000000002 = 2, so columns 0 and 1 of row 0 turn black.
    // Clipping has to keep this sum exact, since a rounded or wrapped edge would paint a different
    // width.
    EXPECT_TRUE(pat_blt(canvas.dc, -2000000000, 0, 2000000002, 1));
    EXPECT_TRUE(pat_blt(canvas.dc, 20, 0, 5, 5));  // wholly outside
    select_object(canvas.dc, stock_object(StockObject::NullBrush));
    EXPECT_TRUE(pat_blt(canvas.dc, 0, 0, 10, 3));  // the null brush paints nothing
    select_object(canvas.dc, old);
    // set_pixel returns the colour that was really stored. This green falls just below the
    // luminance threshold, so it comes back as black, not as the value passed in.
    EXPECT_EQ(set_pixel(canvas.dc, 3, 2, 0x00DA00), kBlack);
    // Column 10 is one past the right edge of a bitmap 10 wide; pixels outside are reported with
    // kInvalidColor and leave the picture as it is.
    EXPECT_EQ(set_pixel(canvas.dc, 10, 0, kBlack), kInvalidColor);
    EXPECT_EQ(get_pixel(canvas.dc, 3, 2), kBlack);
    EXPECT_EQ(get_pixel(canvas.dc, 4, 2), kWhite);
    EXPECT_EQ(get_pixel(canvas.dc, -1, 0), kInvalidColor);
    EXPECT_EQ(canvas.picture(), rows({"##........", ".......###", "...#...###"}));
}

TEST(GdiReadBack, RowsTopDownEvenPaddedBit7LeftmostOneWhite) {
    struct Row {
        int width;
        std::size_t width_bytes;
    };
    // Rows are padded to 16 bits: width 17 needs 3 bytes and takes 4, and width 33 needs 5 and
    // takes 6. Widths 8 and 10 share a size, as do 17 and 32, which covers both ends of the
    // rounding.
    for (const Row& r : {Row{8, 2}, Row{10, 2}, Row{17, 4}, Row{32, 4}, Row{33, 6}}) {
        Canvas canvas(r.width, 2);
        canvas.fill(StockObject::WhiteBrush);
        set_pixel(canvas.dc, 0, 0, kBlack);
        set_pixel(canvas.dc, r.width - 1, 1, kBlack);
        const BitmapSize size = get_object(canvas.bitmap);
        EXPECT_EQ(size.width, r.width);
        EXPECT_EQ(size.height, 2);
        EXPECT_EQ(size.width_bytes, r.width_bytes);
        EXPECT_EQ(size.bits_per_pixel, 1);
        // The buffer is five bytes longer than the bitmap and filled with 0xAA. The count returned
        // must be the bitmap's own size, and the first byte after it must keep its filler.
        std::vector<std::uint8_t> bits(2 * r.width_bytes + 5, 0xAA);
        EXPECT_EQ(get_bitmap_bits(canvas.bitmap, bits.size(), bits.data()), 2 * r.width_bytes);
        // The black pixel 0 clears bit 7 and the seven white pixels after it set the rest, giving
        // 0x7F. This needs a width of at least 8, which every row of the table has.
        EXPECT_EQ(bits[0], 0x7F) << r.width;
        // Finds the last pixel of row 1. For width 10 that is byte 2 + 9 / 8 = 3 and shift 7 - 9 %
        // 8 = 6; for width 17 it is byte 4 + 16 / 8 = 6 and shift 7.
        const std::size_t last = r.width_bytes + static_cast<std::size_t>(r.width - 1) / 8;
        const int shift = 7 - (r.width - 1) % 8;
        EXPECT_EQ((bits[last] >> shift) & 1, 0) << r.width;              // the black last pixel
        EXPECT_EQ((bits[r.width_bytes] >> 7) & 1, r.width == 1 ? 0 : 1);  // white first pixel of row 1
        EXPECT_EQ(bits[2 * r.width_bytes], 0xAA) << "copied past the bitmap";
        // A buffer smaller than the bitmap limits the copy and the count returned; it is not an
        // error.
        EXPECT_EQ(get_bitmap_bits(canvas.bitmap, 1, bits.data()), 1u);
    }
}

// A packed DIB of the given bit depth from rows of '#' and '.'.
std::vector<std::uint8_t> dib_from(int bits, const std::vector<std::string>& picture, bool top_down = false) {
    gfx::BmpSpec spec;
    spec.width = static_cast<int>(picture[0].size());
    spec.height = static_cast<int>(picture.size());
    spec.bits = bits;
    spec.top_down = top_down;
    spec.palette = {0x000000, 0xFFFFFF};
    // Indexed depths take their pixels from index and direct-colour depths from color. Both map
    // '#' to black and '.' to white, so one picture gives the same image at any depth. The lambdas
    // refer to the picture argument, so spec must not outlive this call.
    spec.index = [&](int x, int y) { return picture[y][x] == '#' ? 0u : 1u; };
    spec.color = [&](int x, int y) { return picture[y][x] == '#' ? 0u : 0xFFFFFFu; };
    const std::string dib = gfx::dib_of(gfx::make_bmp(spec));
    return std::vector<std::uint8_t>(dib.begin(), dib.end());
}

TEST(GdiDib, StretchingRules) {
    struct Row {
        const char* what;
        std::vector<std::string> source;
        int x, y, width, height;
        std::string expected;  // on a white 8 x 2 canvas
    };
    // Growing takes source column x * 2 / 5 rounded down: 0, 0, 0, 1, 1, hence "###..". Shrinking
    // 5 columns to 2 starts the targets at source columns 0 and 2, so the black at column 2 lands
    // in target 1, and it wins over the white pixels merged with it. With four rows squeezed into
    // one, a black pixel in any of them survives. At origin (-1, -1) just source pixel (1, 1) is
    // visible, at the top left corner.
    const Row table[] = {
        {"1:1", {"#..#", ".##."}, 0, 0, 4, 2, rows({"#..#....", ".##....."})},
        {"grow: nearest pixel", {"#."}, 0, 0, 5, 1, rows({"###.....", "........"})},
        {"shrink: black wins", {"..#..", "#...."}, 0, 0, 2, 2, rows({".#......", "#......."})},
        {"rows dropped: black wins", {"....", "#...", "....", "...."}, 0, 0, 4, 1, rows({"#.......", "........"})},
        {"placed and clipped", {"##", "##"}, 7, 1, 2, 2, rows({"........", ".......#"})},
        {"negative origin", {"#.", ".#"}, -1, -1, 2, 2, rows({"#.......", "........"})},
        {"zero size draws nothing", {"##"}, 0, 0, 0, 2, rows({"........", "........"})},
    };
    for (const Row& r : table) {
        SCOPED_TRACE(r.what);
        Canvas canvas(8, 2);
        canvas.fill(StockObject::WhiteBrush);
        const auto dib = dib_from(1, r.source);
        // Every row expects Ok, including the zero width: an empty target succeeds without
        // drawing, whereas a negative width is refused as a bad target.
        EXPECT_EQ(stretch_dib(canvas.dc, r.x, r.y, r.width, r.height, dib.data(), dib.size()), DibStatus::Ok);
        EXPECT_EQ(canvas.picture(), r.expected);
    }
}

TEST(GdiDib, EveryDepthAndRowOrderGivesTheSamePicture) {
    // DIB rows are padded to 4 bytes, and nine columns leave padding at every depth but 32: 27
    // bytes become 28 at 24 bits, for example. A wrong row stride would therefore shear the
    // picture. The rows differ from top to bottom, so a flipped row order shows as well.
    const std::vector<std::string> picture = {"#.#..##.#", "..#####..", "#.......#"};
    const std::string expected = rows({"#.#..##.#......", "..#####........", "#.......#......"});
    for (int bits : {1, 4, 8, 16, 24, 32}) {
        for (bool top_down : {false, true}) {
            SCOPED_TRACE(std::to_string(bits) + (top_down ? " top-down" : " bottom-up"));
            Canvas canvas(15, 3);
            canvas.fill(StockObject::WhiteBrush);
            const auto dib = dib_from(bits, picture, top_down);
            ASSERT_EQ(stretch_dib(canvas.dc, 0, 0, 9, 3, dib.data(), dib.size()), DibStatus::Ok);
            EXPECT_EQ(canvas.picture(), expected);
        }
    }
}

TEST(GdiDib, ChannelMasksAreHonoured) {
    // (R 255, G 100, B 0) is white by luminance, its mirror (R 0, G 100, B 255) black; a
    // drawing that ignored the masks would swap them.
    gfx::BmpSpec spec;
    spec.width = 2;
    spec.height = 1;
    spec.bits = 32;
    spec.bitfields = true;
    // Colours hold red in the low byte. With weights 0.299, 0.587 and 0.114 the first pixel has
    // luminance of about 135 and the second about 88, so exchanging red and blue moves both across
    // the threshold of 128.
    spec.color = [](int x, int) { return x == 0 ? 0x0064FFu : 0xFF6400u; };
    const std::string dib = gfx::dib_of(gfx::make_bmp(spec));
    Canvas canvas(8, 1);
    // The canvas starts black so that the white pixel can come from nothing but the drawing. The
    // 16-bit part below starts from white for the same reason, since there the black pixel is the
    // one that matters.
    canvas.fill(StockObject::BlackBrush);
    ASSERT_EQ(stretch_dib(canvas.dc, 0, 0, 2, 1, dib.data(), dib.size()), DibStatus::Ok);
    EXPECT_EQ(canvas.picture(), ".#######\n");

    // 5-6-5: (R 0, G 96, B 255) is black; read as 5-5-5 its green would come out 197, white.
    spec.bits = 16;
    // Green 96 is stored as 24 in six bits, and the pixel's luminance is about 86. Taken as a
    // five-bit value, the same 24 means 197 and lifts the luminance to about 145.
    spec.color = [](int x, int) { return x == 0 ? 0xFF6000u : 0xFFFFFFu; };
    const std::string dib16 = gfx::dib_of(gfx::make_bmp(spec));
    canvas.fill(StockObject::WhiteBrush);
    ASSERT_EQ(stretch_dib(canvas.dc, 0, 0, 2, 1, dib16.data(), dib16.size()), DibStatus::Ok);
    EXPECT_EQ(canvas.picture(), "#.......\n");
}

TEST(GdiDib, ImpossibleHeadersAndShortBlocksAreRefused) {
    // The sizes are the header, 256 colour entries of 4 bytes, and two rows of 4 pixels that need
    // no padding. The whole block is 1072 bytes, and the truncation cases below count from that.
    const auto good = dib_from(8, {"#.#.", "...."});  // 40 + 1024 + 8 bytes
    // Returns a copy of the good block with one 32-bit header field replaced. The offsets used are
    // 0 for the header size, 4 for the width, 8 for the height, 16 for the compression and 32 for
    // the number of colours.
    auto with32 = [&](std::size_t at, std::uint32_t v) {
        auto d = good;
        std::memcpy(d.data() + at, &v, 4);
        return d;
    };
    // The same for the 16-bit fields: the plane count at offset 12 and the bits per pixel at 14.
    auto with16 = [&](std::size_t at, std::uint16_t v) {
        auto d = good;
        std::memcpy(d.data() + at, &v, 2);
        return d;
    };
    struct Row {
        const char* what;
        std::vector<std::uint8_t> dib;
        // The length passed to the functions, kept apart from dib so that a row can offer less
        // than the block holds. It must not exceed dib.size(), because the loop copies this many
        // bytes.
        std::size_t size;
        DibStatus status;
    };
    // Several values are picked to wrap in 32 bits. Header size 0xFFFFFFF0 plus the 1024-byte
    // table would come to 1008. Width 0x7FFFFFFF pads to 2^31 bytes a row, and two rows make 2^32,
    // which wraps to 0. Height -2^31 has no positive counterpart in an int. Among the short
    // blocks, 124 bytes hold the enlarged header but not its table, and 1000 bytes end before the
    // table does at 40 + 1024 = 1064.
    const Row table[] = {
        {"whole", good, good.size(), DibStatus::Ok},
        {"one byte short", good, good.size() - 1, DibStatus::Truncated},
        {"header only", good, 40, DibStatus::Truncated},
        {"three bytes", good, 3, DibStatus::Truncated},
        {"OS/2 header", with32(0, 12), good.size(), DibStatus::BadHeader},
        {"64-byte OS/2 header", with32(0, 64), good.size(), DibStatus::BadHeader},
        {"header size 2000", with32(0, 2000), good.size(), DibStatus::BadHeader},
        {"header size 0x10000", with32(0, 0x10000), good.size(), DibStatus::BadHeader},
        {"header size beyond 32 bits", with32(0, 0xFFFFFFF0), good.size(), DibStatus::BadHeader},
        {"124-byte header past the block", with32(0, 124), 124, DibStatus::Truncated},
        {"width 0", with32(4, 0), good.size(), DibStatus::BadHeader},
        {"negative width", with32(4, 0xFFFFFFFF), good.size(), DibStatus::BadHeader},
        {"height 0", with32(8, 0), good.size(), DibStatus::BadHeader},
        {"height -2^31", with32(8, 0x80000000), good.size(), DibStatus::BadHeader},
        {"image beyond 32 bits", with32(4, 0x7FFFFFFF), good.size(), DibStatus::BadHeader},
        {"planes 0", with16(12, 0), good.size(), DibStatus::BadHeader},
        {"2 bits per pixel", with16(14, 2), good.size(), DibStatus::Unsupported},
        {"RLE4 on 8 bits", with32(16, 2), good.size(), DibStatus::Unsupported},
        {"run-length top-down", [&] {
             auto d = with32(16, 1);
             // Read as a signed height this is -2: two rows stored top-down, an order that
             // run-length data cannot have.
             const std::uint32_t up = 0xFFFFFFFE;
             std::memcpy(d.data() + 8, &up, 4);
             return d;
         }(), good.size(), DibStatus::Unsupported},
        {"run-length: table past the block", with32(16, 1), 1000, DibStatus::Truncated},
        {"masks on 8 bits", with32(16, 3), good.size(), DibStatus::Unsupported},
        {"huge colour count", with32(32, 0xFFFFFFFF), good.size(), DibStatus::Truncated},
    };
    for (const Row& r : table) {
        SCOPED_TRACE(r.what);
        // The block is copied into storage of exactly the size given, so any read past it
        // is caught by the address sanitizer.
        auto exact = std::make_unique<std::uint8_t[]>(r.size);
        std::memcpy(exact.get(), r.dib.data(), r.size);
        DibLayout layout;
        // check_dib and stretch_dib must give the same status, so a caller may check a block first
        // and rely on the answer when drawing.
        EXPECT_EQ(check_dib(exact.get(), r.size, layout), r.status);
        Canvas canvas(8, 2);
        EXPECT_EQ(stretch_dib(canvas.dc, 0, 0, 4, 2, exact.get(), r.size), r.status);
    }
    Canvas canvas(8, 2);
    // The block is the good one in both calls here, so BadTarget can come from nothing but the
    // negative width and then the context that has no bitmap.
    EXPECT_EQ(stretch_dib(canvas.dc, 0, 0, -4, 2, good.data(), good.size()), DibStatus::BadTarget);
    EXPECT_EQ(stretch_dib(canvas.device, 0, 0, 4, 2, good.data(), good.size()), DibStatus::BadTarget);
}

TEST(GdiDib, AnIndexPastTheColourTableIsBlack) {
    gfx::BmpSpec spec;
    spec.width = 3;
    spec.height = 1;
    spec.bits = 8;
    spec.colors_used = 2;
    // Both table entries are white and so is the canvas, so the two black pixels can come from
    // nothing but the rule for indexes 100 and 200, which lie past the two entries.
    spec.palette = {0xFFFFFF, 0xFFFFFF};
    spec.index = [](int x, int) { return static_cast<unsigned>(x * 100); };  // 0, 100, 200
    const std::string dib = gfx::dib_of(gfx::make_bmp(spec));
    Canvas canvas(8, 1);
    canvas.fill(StockObject::WhiteBrush);
    ASSERT_EQ(stretch_dib(canvas.dc, 0, 0, 3, 1, dib.data(), dib.size()), DibStatus::Ok);
    EXPECT_EQ(canvas.picture(), ".##.....\n");
}

// Run-length pictures, 6 x 3, index 0 black and 1 white: each stream is drawn from a
// block of exactly its size.
TEST(GdiDib, RunLengthStreams) {
    // In a stream, a count and an index form a run; 0 0 ends the line, 0 1 ends the picture, 0 2
    // moves right and up by the next two bytes, and 0 n with n of 3 or more copies n indexes,
    // padded to an even number of bytes. Rows run from the bottom up, so the first case's leading
    // "\3\0\3\1" becomes the last line of its expected picture.
    struct Row {
        const char* what;
        int bits;
        // The s suffix on the literals keeps their embedded zero bytes; a string built from a
        // plain char pointer would end at the first one.
        std::string stream;
        std::string expected;  // top row first
    };
    using std::string_literals::operator""s;
    // Escapes are octal, so "\12" is a run of 10: six pixels are drawn and the rest dropped, as is
    // the run of two after it, with no wrap into the next row. An absolute run that promises 5
    // indexes but holds 2 draws none of them. In 4-bit data 0x10 0x00 read as three nibbles gives
    // white, black, black.
    const Row table[] = {
        {"runs and ends of line", 8, "\3\0\3\1\0\0" "\2\1\2\0\2\1\0\0" "\6\0\0\0\0\1"s,
         rows({"######", "..##..", "###..."})},
        {"absolute run padded to a word", 8, "\0\3\0\1\0\0" "\3\0\0\0\0\1"s, rows({"......", "......", "#.####"})},
        {"delta right and up", 8, "\0\2\2\1\2\0\0\1"s, rows({"......", "..##..", "......"})},
        {"a run past the row is cut", 8, "\12\0\2\0\0\0\1\0\0\1"s, rows({"......", "#.....", "######"})},
        {"no end of picture: the block ends it", 8, "\6\0\0\0\3\0"s, rows({"......", "###...", "######"})},
        {"delta past the top ends it", 8, "\0\2\0\5\6\0"s, rows({"......", "......", "......"})},
        {"absolute run longer than the block", 8, "\0\5\0\0"s, rows({"......", "......", "......"})},
        {"end of line past the top", 8, "\0\0\0\0\0\0\6\0"s, rows({"......", "......", "......"})},
        {"RLE4 runs alternate nibbles", 4, "\5\1\0\0\6\x11\0\0\6\0\0\1"s, rows({"######", "......", "#.#.#."})},
        {"RLE4 absolute run", 4, "\0\3\x10\0\2\0\0\1"s, rows({"......", "......", ".####."})},
    };
    for (const Row& r : table) {
        SCOPED_TRACE(r.what);
        gfx::BmpSpec spec;
        spec.width = 6;
        spec.height = 3;
        spec.bits = r.bits;
        spec.palette = {0x000000, 0xFFFFFF};
        spec.rle = r.stream;
        // Without padding the block ends at the stream's last byte, which the cases that run off
        // the end depend on.
        spec.rle_padded = false;
        const std::string dib = gfx::dib_of(gfx::make_bmp(spec));
        auto exact = std::make_unique<std::uint8_t[]>(dib.size());
        std::memcpy(exact.get(), dib.data(), dib.size());
        Canvas canvas(6, 3);
        // Pixels that a stream skips keep the canvas's white. Index 0 is black, so a decoder that
        // filled the gaps with index 0 would show up at once.
        canvas.fill(StockObject::WhiteBrush);
        // Cut or overrunning streams also return Ok: whatever could be decoded before the stop
        // stays drawn.
        ASSERT_EQ(stretch_dib(canvas.dc, 0, 0, 6, 3, exact.get(), dib.size()), DibStatus::Ok);
        EXPECT_EQ(canvas.picture(), r.expected);
    }
}

TEST(GdiDib, RunLengthDrawsLikeRowsAtEverySize) {
    const std::vector<std::string> picture = {"#..####..#.", "...#.#.....", "##########.", "#.........#", "..#..#..#.."};
    struct Size {
        int x, y, width, height;
    };
    // The sizes cover 1:1, shrinking, growing beyond the 16 x 8 canvas, growing from a negative
    // origin, and shrinking at an offset.
    const Size sizes[] = {{0, 0, 11, 5}, {0, 0, 4, 2}, {0, 0, 23, 12}, {-3, -2, 15, 9}, {2, 1, 6, 3}};
    for (int bits : {4, 8}) {
        gfx::BmpSpec spec;
        spec.width = 11;
        spec.height = 5;
        spec.bits = bits;
        spec.palette = {0xFFFFFF, 0x000000};
        spec.index = [&](int x, int y) { return picture[y][x] == '#' ? 1u : 0u; };
        // The plain rows are encoded before run_length is switched on, from the same spec, so the
        // two blocks differ in encoding but not in picture.
        const std::string plain = gfx::dib_of(gfx::make_bmp(spec));
        spec.run_length = true;
        spec.rle_padded = false;
        const std::string packed = gfx::dib_of(gfx::make_bmp(spec));
        for (const Size& z : sizes) {
            SCOPED_TRACE(std::to_string(bits) + " bits at " + std::to_string(z.width) + " x " + std::to_string(z.height));
            Canvas want(16, 8), got(16, 8);
            want.fill(StockObject::WhiteBrush);
            got.fill(StockObject::WhiteBrush);
            // The uncompressed drawing serves as the expected result, so this test pins no scaling
            // rule itself; it requires both decoders to merge, repeat and clip pixels alike.
            ASSERT_EQ(stretch_dib(want.dc, z.x, z.y, z.width, z.height, plain.data(), plain.size()), DibStatus::Ok);
            ASSERT_EQ(stretch_dib(got.dc, z.x, z.y, z.width, z.height, packed.data(), packed.size()), DibStatus::Ok);
            EXPECT_EQ(got.picture(), want.picture());
        }
    }
}

}  // namespace
