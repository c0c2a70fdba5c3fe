// Slanted lines and ellipses: the platform's shapes, and the pictures decoded from the
// PCX that the label sends.
#include <climits>

#include "gdi/shapes.h"
#include "test_graphics_support.h"

namespace {

using gfx::Pixels;
using namespace krom::gdi;

// ---- the platform's shapes -------------------------------------------------------------

// A memory context on a virtual device with a white w x h bitmap and the given pen.
struct Canvas {
    KromDC* device = create_virtual_dc(203, DcOwner::Library);
    KromDC* dc = create_compatible_dc(device);
    MonoBitmap* bitmap;
    GdiObject* old_bitmap;
    Pen* pen = nullptr;
    GdiObject* old_pen = nullptr;

    Canvas(int w, int h, PenStyle style = PenStyle::InsideFrame, int width = 1)
        : bitmap(create_compatible_bitmap(device, w, h)) {
        old_bitmap = select_object(dc, bitmap);
        GdiObject* old = select_object(dc, stock_object(StockObject::WhiteBrush));
        pat_blt(dc, 0, 0, w, h);
        select_object(dc, old);
        pen = create_pen(style, width, kBlack);
        old_pen = select_object(dc, pen);
    }
    ~Canvas() {
        select_object(dc, old_pen);
        delete_object(pen);
        select_object(dc, old_bitmap);
        delete_object(bitmap);
        delete_dc(dc);
        delete_dc(device);
    }
    std::string picture() const {
        std::string out;
        for (int y = 0; y < bitmap->height(); ++y) {
            for (int x = 0; x < bitmap->width(); ++x) out += bitmap->white_at(x, y) ? '.' : '#';
            out += '\n';
        }
        return out;
    }
};

TEST(GdiShapes, LinesOfOneDotAndOfWidePens) {
    struct Row {
        const char* what;
        int width, x0, y0, x1, y1;
        const char* picture;  // 8 x 5
    };
    const Row rows[] = {
        {"one dot, the end point left out", 1, 1, 1, 6, 3,
         "........\n.##.....\n...##...\n.....#..\n........\n"},
        {"one dot, backwards: the mirror image", 1, 6, 1, 1, 3,
         "........\n.....##.\n...##...\n..#.....\n........\n"},
        {"width 2, horizontal: two rows, round ends", 2, 2, 2, 6, 2,
         "........\n.######.\n.######.\n........\n........\n"},
        {"width 3, vertical: three columns, round ends", 3, 4, 1, 4, 4,
         "...##...\n..###...\n..###...\n..###...\n...##...\n"},
        {"width 2, a single point is a dot", 2, 3, 3, 3, 3,
         "........\n........\n..##....\n..##....\n........\n"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Canvas c(8, 5, PenStyle::Solid, r.width);
        Point previous;
        ASSERT_TRUE(move_to(c.dc, r.x0, r.y0, &previous));
        EXPECT_EQ(previous.x, 0);
        ASSERT_TRUE(line_to(c.dc, r.x1, r.y1));
        EXPECT_EQ(c.picture(), r.picture);
        ASSERT_TRUE(move_to(c.dc, 0, 0, &previous));
        EXPECT_EQ(previous.x, r.x1);  // the line's end became the current position
        EXPECT_EQ(previous.y, r.y1);
    }
}

TEST(GdiShapes, FarOffCoordinatesAreClippedWithoutHarm) {
    for (int width : {1, 2, 7, INT_MAX}) {
        SCOPED_TRACE(width);
        Canvas c(16, 4, PenStyle::Solid, width);
        move_to(c.dc, INT_MIN, INT_MIN);
        EXPECT_TRUE(line_to(c.dc, INT_MAX, INT_MAX));
        move_to(c.dc, INT_MIN, 2);
        EXPECT_TRUE(line_to(c.dc, INT_MAX, 2));  // crosses the whole bitmap
        const std::string p = c.picture();
        EXPECT_NE(p.find('#'), std::string::npos);
        if (width == INT_MAX) {
            EXPECT_EQ(p.find('.'), std::string::npos);
        }
        // A solid pen's outline widens the rectangle by half the pen: too large for the widest.
        EXPECT_EQ(ellipse(c.dc, -(1 << 22), -(1 << 22), 1 << 22, 1 << 22), width != INT_MAX);
        EXPECT_FALSE(ellipse(c.dc, INT_MIN, 0, INT_MAX, 4));  // too large to work out
    }
}

TEST(GdiShapes, EllipsePensAndBrushes) {
    // A 6 x 4 ellipse: a one-dot outline, the null pen's plain fill, and a solid pen of width 3
    // whose outline straddles the edge of a 4 x 2 rectangle: the same 6 x 4 ellipse, filled.
    Canvas thin(8, 4);
    GdiObject* old = select_object(thin.dc, stock_object(StockObject::NullBrush));
    ASSERT_TRUE(ellipse(thin.dc, 6, 4, 0, 0));  // corners the wrong way round
    EXPECT_EQ(thin.picture(), ".####...\n#....#..\n#....#..\n.####...\n");
    select_object(thin.dc, old);

    Canvas filled(8, 4, PenStyle::Null);
    old = select_object(filled.dc, stock_object(StockObject::BlackBrush));
    ASSERT_TRUE(ellipse(filled.dc, 0, 0, 6, 4));
    EXPECT_EQ(filled.picture(), ".####...\n######..\n######..\n.####...\n");
    select_object(filled.dc, old);

    Canvas centred(8, 4, PenStyle::Solid, 3);
    old = select_object(centred.dc, stock_object(StockObject::NullBrush));
    ASSERT_TRUE(ellipse(centred.dc, 1, 1, 5, 3));
    EXPECT_EQ(centred.picture(), ".####...\n######..\n######..\n.####...\n");
    select_object(centred.dc, old);
}

// ---- K_Draw_Diagonal and K_Draw_Ellipse --------------------------------------------------

class Shapes : public gfx::GraphicsSession {
protected:
    // The one picture downloaded since the buffers were last emptied, under its name.
    gfx::Pcx picture(const char* name) {
        const auto d = gfx::downloads(test::send_buffer());
        EXPECT_EQ(d.size(), 1u);
        if (d.empty()) return {};
        EXPECT_EQ(d[0].name, name);
        gfx::Pcx pcx = gfx::decode_pcx(d[0].image);
        EXPECT_EQ(pcx.error, "");
        return pcx;
    }
    Pixels ellipse(int w, int h, int t, int fill) {
        krom::S.SendBuffer.clear();
        EXPECT_EQ(K_Draw_Ellipse(0, 0, w, h, t, fill, "E"), 0);
        return picture("E").pixels;
    }
    Pixels diagonal(int w, int h, int t, int direction) {
        krom::S.SendBuffer.clear();
        EXPECT_EQ(K_Draw_Diagonal(0, 0, w, h, t, direction, "D"), 0);
        return picture("D").pixels;
    }
};

bool white_from(const Pixels& p, int column) {
    for (const auto& row : p) {
        for (std::size_t x = static_cast<std::size_t>(column); x < row.size(); ++x) {
            if (row[x]) return false;
        }
    }
    return true;
}

TEST_F(Shapes, DownloadedAndPlacedUnderTheirNames) {
    ASSERT_EQ(K_Draw_Diagonal(5, 7, 100, 40, 3, 0, "SLANT"), 0);
    ASSERT_EQ(K_Draw_Ellipse(0, 9, 20, 20, 1, 1, "RING"), 0);
    EXPECT_BYTES("N\r\nGG5,7,\"SLANT\"\r\nGG0,9,\"RING\"\r\n", test::command_buffer());
    const auto d = gfx::downloads(test::send_buffer());
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[0].name, "SLANT");
    const gfx::Pcx slant = gfx::decode_pcx(d[0].image);
    EXPECT_EQ(slant.xmax, 103);
    EXPECT_EQ(slant.ymax, 39);
    EXPECT_EQ(slant.bytes_per_line, 16);
    EXPECT_EQ(gfx::decode_pcx(d[1].image).xmax, 23);
    EXPECT_TRUE(test::messages().empty());
}

TEST_F(Shapes, OneDotCircleAndSolidDisc) {
    const Pixels ring = ellipse(20, 20, 1, 0);
    const Pixels disc = ellipse(20, 20, 1, 1);
    ASSERT_EQ(ring.size(), 20u);
    ASSERT_EQ(ring[0].size(), 24u);
    EXPECT_TRUE(white_from(ring, 20));
    EXPECT_TRUE(white_from(disc, 20));
    int black = 0;
    for (int y = 0; y < 20; ++y) {
        int first = -1, last = -1;
        for (int x = 0; x < 20; ++x) {
            // Symmetric about both axes and the diagonal: a circle.
            EXPECT_EQ(ring[y][x], ring[19 - y][x]);
            EXPECT_EQ(ring[y][x], ring[y][19 - x]);
            EXPECT_EQ(ring[y][x], ring[x][y]);
            if (ring[y][x]) {
                ++black;
                if (first < 0) first = x;
                last = x;
            }
            // One dot thin: no 2 x 2 block of black.
            if (x < 19 && y < 19) {
                EXPECT_FALSE(ring[y][x] && ring[y][x + 1] && ring[y + 1][x] && ring[y + 1][x + 1]);
            }
        }
        ASSERT_GE(first, 0) << "row " << y;
        // The disc is the ring with everything between filled.
        for (int x = 0; x < 24; ++x) EXPECT_EQ(disc[y][x], x >= first && x <= last) << x << "," << y;
        for (int x = first; x <= last; ++x) {
            // Inside the outline it is white, apart from the outline's own steps.
            if (!ring[y][x]) {
                EXPECT_TRUE(x > first && x < last);
            }
        }
    }
    // It reaches every side of the box and is a thin curve, not a filled shape.
    EXPECT_TRUE(ring[0][9] && ring[19][10] && ring[9][0] && ring[10][19]);
    EXPECT_FALSE(ring[10][10]);
    EXPECT_LT(black, 80);
}

TEST_F(Shapes, ThickOutlinesStayInsideTheBox) {
    const Pixels thin = ellipse(40, 24, 1, 0);
    const Pixels thick = ellipse(40, 24, 4, 0);
    // The same outer edge: the pen grows inwards.
    for (int y = 0; y < 24; ++y) {
        int thin_first = 0, thick_first = 0;
        while (!thin[y][thin_first]) ++thin_first;
        while (!thick[y][thick_first]) ++thick_first;
        EXPECT_EQ(thin_first, thick_first) << y;
    }
    // Four dots thick across the middle row, white within.
    const std::string middle = gfx::show({thick[12]});
    EXPECT_EQ(middle, "####................................####\n");
    // A pen thicker than the ellipse is wide fills it.
    EXPECT_EQ(ellipse(10, 6, 50, 0), ellipse(10, 6, 1, 1));
}

TEST_F(Shapes, DiagonalEndPointsAreMovedInByHalfTheThickness) {
    // Thickness 3 in a 100 x 40 box runs from (2, 2) to (99, 39): the stroke is round about
    // each end point and never leaves the box's width.
    const Pixels down = diagonal(100, 40, 3, 0);
    for (auto [x, y] : {std::pair{1, 1}, {2, 2}, {1, 2}, {2, 1}, {98, 38}, {99, 39}}) EXPECT_TRUE(down[y][x]) << x << "," << y;
    EXPECT_FALSE(down[0][0]);
    EXPECT_FALSE(down[39][0]);
    EXPECT_FALSE(down[0][99]);
    EXPECT_TRUE(white_from(down, 100));
    const Pixels up = diagonal(100, 40, 3, 1);
    for (auto [x, y] : {std::pair{98, 1}, {98, 2}, {1, 38}, {2, 39}}) EXPECT_TRUE(up[y][x]) << x << "," << y;
    EXPECT_FALSE(up[39][99]);
    EXPECT_TRUE(white_from(up, 100));
    // Even thicknesses fit the box exactly, corner to corner.
    const Pixels two = diagonal(64, 16, 2, 0);
    EXPECT_TRUE(two[0][0] && two[15][63]);
    EXPECT_TRUE(two[0][63] == false && two[15][0] == false);
}

TEST_F(Shapes, DirectionOneIsTheMirrorImageOfDirectionZero) {
    // The end points mirror about the middle of the box for even thicknesses; an odd one
    // moves them in by one dot more at the start, so its mirror line sits one dot further right.
    struct Row {
        int thickness;
        int axis;  // column x of direction 0 shows at axis - x in direction 1
    };
    for (const Row r : {Row{2, 45}, Row{4, 45}, Row{6, 45}, Row{3, 46}, Row{5, 46}}) {
        SCOPED_TRACE(r.thickness);
        const Pixels zero = diagonal(46, 17, r.thickness, 0), one = diagonal(46, 17, r.thickness, 1);
        EXPECT_NE(zero, one);
        for (int y = 0; y < 17; ++y) {
            for (int x = 0; x < 46; ++x) {
                if (r.axis - x < 46) {
                    EXPECT_EQ(zero[y][x], one[y][r.axis - x]) << x << "," << y;
                }
            }
        }
        EXPECT_TRUE(white_from(zero, 46));
        EXPECT_TRUE(white_from(one, 46));
    }
    // A thickness far beyond the box blackens all of it and nothing past it.
    const Pixels all = diagonal(10, 10, 30, 1);
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 16; ++x) EXPECT_EQ(all[y][x], x < 10) << x << "," << y;
    }
}

TEST_F(Shapes, BrokenArgumentsAreRefusedBeforeAnythingIsDrawn) {
    struct Row {
        int x, y, w, h, t, flag;
        const char* name;
    };
    const Row rows[] = {
        {-1, 0, 10, 10, 1, 0, "S"}, {0, -1, 10, 10, 1, 0, "S"}, {0, 0, 10, 10, 1, 0, nullptr},
        {0, 0, 0, 10, 1, 0, "S"},   {0, 0, 10, 0, 1, 0, "S"},   {0, 0, 10, 10, 0, 0, "S"},
        {0, 0, 10, 10, 1, 2, "S"},  {0, 0, 10, 10, 1, -1, "S"}, {0, 0, 10, 10, 1, 0, "S\r\nP9"}, {0, 0, 10, 10, 1, 0, "S\"1"},
        {0, 0, 65537, 10, 1, 0, "S"}, {0, 0, 10, 65537, 1, 0, "S"},  // past what a PCX image holds
    };
    // No reference printer: a call that passes its checks fails the search instead.
    K_Set_PrinterDC(nullptr);
    fake_spooler::FakeSpooler none;
    none.add("label", "TRHDRV.PPD", 0);  // its device cannot be opened
    for (const Row& r : rows) {
        test::messages().clear();
        EXPECT_EQ(K_Draw_Diagonal(r.x, r.y, r.w, r.h, r.t, r.flag, r.name), 2141);
        EXPECT_EQ(K_Draw_Ellipse(r.x, r.y, r.w, r.h, r.t, r.flag, r.name), 2161);
        EXPECT_EQ(test::message_lines(), "K_Draw_Diagonal(): Variable is error!\nK_Draw_Ellipse(): Variable is error!\n");
    }
    EXPECT_EQ(none.list_calls, 0);
    test::messages().clear();
    EXPECT_EQ(K_Draw_Ellipse(0, 0, 10, 10, 1, 0, "S"), 3000);
    EXPECT_EQ(test::message_lines(), "On_CreatePrinterDC(): The default printer DC is created failed.\n");
    EXPECT_EQ(krom::S.SendLength(), 0u);
    EXPECT_BYTES("N\r\n", test::command_buffer());
}

}  // namespace
