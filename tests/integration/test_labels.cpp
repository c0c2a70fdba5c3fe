// Whole labels through the real library and port library into a file.
#include <gtest/gtest.h>
#include <winkrom.h>
#include <bclw32.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "test_port_util.h"

namespace {

using port_test::read_file;
using port_test::same_bytes;
using port_test::TempDir;

// Until a program names a form, the form it stores is TEMP, and the later saves recall
// that form by its name. (Runs before anything in this program names a form.)
TEST(Labels, AFormSavedWithoutANameIsRecalledAsTemp) {
    TempDir dir;
    const std::string file = (dir / "form.prn").string();
    ASSERT_EQ(K_CreatePrn(10, file.c_str()), 0);
    ASSERT_EQ(K_Prn_Text_Form(10, 10, 0, 2, 1, 1, 'N', "Lot", 0, 6, "A00001", nullptr), 0);
    ASSERT_EQ(K_Print_Form_Save(1, 1), 0);
    ASSERT_EQ(K_Prn_Text_Form(10, 10, 0, 2, 1, 1, 'N', "Lot", 0, 6, "A00002", nullptr), 0);
    ASSERT_EQ(K_Print_Form_Save(1, 1), 0);
    K_ClosePrn();
    EXPECT_TRUE(same_bytes("FK\"TEMP\"\r\nFS\"TEMP\"\r\nV00,6,N,\"Lot\"\r\nA10,10,0,2,1,1,N,V00\r\nFE\r\n"
                           "FR\"TEMP\"\r\n?\r\nA00002\r\nP1,1\r\n",
                           read_file(file)));
}

// The README's main job: the shipping label example, run as a user runs it.
TEST(Labels, TheShippingLabelExample) {
    TempDir dir;
    const std::string file = (dir / "label.prn").string();
    const std::string cmd = std::string("cd '") + KROM_SOURCE_DIR + "/examples' && '" + SHIPPING_LABEL_EXE + "' '" +
                            file + "' > '" + (dir / "out.txt").string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_EQ(read_file(dir / "out.txt"), "The label was written to " + file + "\n");
    const std::string bytes = read_file(file);
    // The logo is downloaded first, then the stored form with the counter, the label,
    // the recall with the counter's start value, and three labels.
    ASSERT_EQ(bytes.rfind("GM\"logo\"", 0), 0u);
    const auto form = bytes.find("FK\"TEMP\"\r\nFS\"TEMP\"\r\nC0,12,N,+1,\"Temp Counter\"\r\nB60,620,0,1,3,6,200,B,C0\r\nFE\r\n");
    ASSERT_NE(form, std::string::npos);
    const auto label = bytes.find("N\r\nq812\r\nQ1218,24\r\nR0,0\r\nD10\r\nS4\r\nZT\r\nGG40,30,\"logo\"\r\n", form);
    EXPECT_NE(label, std::string::npos);
    // The sender's name: a bold face found through fontconfig, a PCX image 44 dots high.
    const auto sender = bytes.find("GM\"SENDER\"");
    ASSERT_NE(sender, std::string::npos);
    EXPECT_LT(sender, form);
    const auto image = bytes.find('\n', sender) + 1;
    ASSERT_LT(image + 128, bytes.size());
    auto u16 = [&](std::size_t at) { return static_cast<unsigned char>(bytes[at]) | (static_cast<unsigned char>(bytes[at + 1]) << 8); };
    EXPECT_EQ(bytes[image], '\x0A');
    EXPECT_EQ(u16(image + 10) + 1, 44);          // Ymax + 1: the cell height
    EXPECT_EQ((u16(image + 8) + 1) % 8, 0);      // Xmax + 1: the text's width, rounded up
    EXPECT_GT(u16(image + 8) + 1, 200);
    EXPECT_NE(bytes.find("GG200,30,\"SENDER\"\r\n", form), std::string::npos);
    // The thank-you line: soft font a, downloaded ahead of the label with the 96 characters
    // and the one above 127 that it uses, then printed in it.
    const auto soft = bytes.find("\r\nES\"a\"");
    ASSERT_NE(soft, std::string::npos);
    EXPECT_LT(soft, form);
    EXPECT_EQ(static_cast<unsigned char>(bytes[soft + 7]), 97u);
    EXPECT_EQ(static_cast<unsigned char>(bytes[soft + 9]), 24u);  // 0.12 inch at 203 dpi
    EXPECT_NE(bytes.find("A300,1010,0,a,1,1,N,\"Thank you - Danke sch\xF6n\"\r\n", form), std::string::npos);
    const std::string tail = "FR\"TEMP\"\r\n?\r\nJD0142330000\r\nP3\r\n";
    ASSERT_GE(bytes.size(), tail.size());
    EXPECT_TRUE(same_bytes(tail, bytes.substr(bytes.size() - tail.size())));

    // The MaxiCode is drawn by the printer; the QR Code comes as a picture.
    EXPECT_NE(bytes.find("\r\nb40,990,M,\"1,826,61012,JD0142330000 LS10 1RJ\"\r\n", label), std::string::npos);
    EXPECT_NE(bytes.find("\r\nGG600,990,\"TRACKQR\"\r\n", label), std::string::npos);
    const std::string store = "GM\"TRACKQR\"";
    const auto at = bytes.find(store);
    ASSERT_LT(at, form);
    const auto lf = bytes.find('\n', at);
    ASSERT_NE(lf, std::string::npos);
    const std::size_t length = std::stoul(bytes.substr(at + store.size(), lf - at - store.size()));
    ASSERT_LE(lf + 1 + length, form);
    if (access("/usr/bin/convert", X_OK) == 0) {
        // An independent decoder reads the sender's picture at the size its header gives,
        // with ink in it (ImageMagick's set bits are the printer's white).
        const std::string head = "GM\"SENDER\"";
        const auto lf_sender = bytes.find('\n', sender);
        const std::size_t sender_length = std::stoul(bytes.substr(sender + head.size(), lf_sender - sender - head.size()));
        port_test::write_file(dir / "sender.pcx", bytes.substr(lf_sender + 1, sender_length));
        const std::string info = "/usr/bin/convert '" + (dir / "sender.pcx").string() +
                                 "' -format '%w %h %[fx:mean<1]' info: > '" + (dir / "sender.txt").string() + "'";
        ASSERT_EQ(std::system(info.c_str()), 0);
        EXPECT_EQ(read_file(dir / "sender.txt"), std::to_string(u16(image + 8) + 1) + " 44 1");
    }
    if (access("/usr/bin/convert", X_OK) != 0 || access("/usr/bin/ZXingReader", X_OK) != 0) {
        GTEST_SKIP() << "no /usr/bin/convert (imagemagick) or /usr/bin/ZXingReader (zxing-cpp-tools)";
    }
    // Read back by an independent PCX decoder and a barcode reader. ImageMagick shows a
    // set bit of a 1-bit PCX as black; the printer takes it as white.
    port_test::write_file(dir / "qr.pcx", bytes.substr(lf + 1, length));
    const std::string convert =
        "/usr/bin/convert '" + (dir / "qr.pcx").string() + "' -negate '" + (dir / "qr.png").string() + "'";
    ASSERT_EQ(std::system(convert.c_str()), 0);
    const std::string read = "/usr/bin/ZXingReader -bytes -format QRCode '" + (dir / "qr.png").string() + "' > '" +
                             (dir / "qr.txt").string() + "'";
    ASSERT_EQ(std::system(read.c_str()), 0);
    EXPECT_EQ(read_file(dir / "qr.txt"), "https://northwind.example/t/JD0142330000");
}

// Without a target the form example writes into the folder it runs in, never to a fixed
// name in a shared folder where a planted link would be followed.
TEST(Labels, TheProductFormExampleWithoutATargetWritesHere) {
    TempDir dir;
    const std::string cmd = "cd '" + dir.path().string() + "' && '" + PRODUCT_FORM_EXE + "' > out.txt";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_EQ(read_file(dir / "out.txt"),
              "No target given: writing to product_form.prn in the current directory\n"
              "The form and 3 case labels were written to product_form.prn\n");
    const std::string bytes = read_file(dir / "product_form.prn");
    EXPECT_EQ(bytes.rfind("FK\"PRODUCT\"\r\nFS\"PRODUCT\"\r\n", 0), 0u);
    EXPECT_NE(bytes.find("FR\"PRODUCT\"\r\n?\r\nRye Crackers 10x150g\r\n"), std::string::npos);
}

// With the real drawing library the symbol's picture is handed over in memory: no folder
// is made, and the label carries the bytes that printing the drawn BMP file gives.
TEST(Labels, ALibraryDrawnSymbolIsHandedOverInMemory) {
    TempDir dir, tmp;
    const char* old = std::getenv("TMPDIR");
    const std::string old_tmpdir = old != nullptr ? old : "";
    ::setenv("TMPDIR", tmp.path().c_str(), 1);
    const std::string data = "PARCEL 000001 NW/INV/7919; PARCEL 000002 NW/INV/15838";
    intptr_t d[28] = {0};
    d[0] = 55;
    d[1] = reinterpret_cast<intptr_t>(data.c_str());
    d[3] = -1;
    d[23] = 3;
    d[24] = 5;
    d[25] = 2;
    d[27] = reinterpret_cast<intptr_t>("lot.7");
    const std::string ours = (dir / "ours.prn").string();
    ASSERT_EQ(K_CreatePrn(10, ours.c_str()), 0);
    void* dc = K_Create_VirtualDC(203);
    K_Set_PrinterDC(dc);
    EXPECT_EQ(K_Bar2d_PDF417_TVex(10, 20, d[0], d[1], d[2], d[3], d[4], d[5], d[6], d[7], d[8], d[9], d[10], d[11],
                                  d[12], d[13], d[14], d[15], d[16], d[17], d[18], d[19], d[20], d[21], d[22], d[23],
                                  d[24], d[25], d[26], d[27]),
              0);
    EXPECT_EQ(K_Print_Out(1), 0);
    K_ClosePrn();
    EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));

    // The same symbol drawn to a file by the drawing library, printed as a picture.
    const BclHandle h = CreateBarCodeIndirect(d);
    ASSERT_NE(h, 0);
    const std::string picture = (dir / "lot.7.bmp").string();
    ASSERT_EQ(DrawBarCodeToFile(picture.c_str(), 0, 3, 5, h, 2, 2), BCL_OK);
    DeleteBarCode(h);
    const std::string theirs = (dir / "theirs.prn").string();
    ASSERT_EQ(K_CreatePrn(10, theirs.c_str()), 0);
    K_Set_PrinterDC(dc);
    EXPECT_EQ(K_Get_Graphic_ColorBMP(10, 20, picture.c_str()), 0);
    EXPECT_EQ(K_Print_Out(1), 0);
    K_ClosePrn();
    K_Delete_DC(dc);
    EXPECT_TRUE(same_bytes(read_file(theirs), read_file(ours)));
    EXPECT_NE(read_file(ours).find("GM\"lot.7\""), std::string::npos);
    if (old != nullptr) {
        ::setenv("TMPDIR", old_tmpdir.c_str(), 1);
    } else {
        ::unsetenv("TMPDIR");
    }
}

}  // namespace

