// The barcode drawing library on its own, as a program other than the label library
// would call it.
#include <bclw32.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "test_port_util.h"

namespace {

using port_test::read_file;
using port_test::TempDir;

uint32_t u32(const std::string& b, std::size_t at) {
    return static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(b[at + 2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24;
}

std::vector<intptr_t> qr(const char* data) {
    std::vector<intptr_t> d(BCL_DESCRIPTION_SLOTS, 0);
    d[BCL_SYMBOLOGY] = 58;
    d[BCL_DATA] = reinterpret_cast<intptr_t>(data);
    d[BCL_OPTION_2] = 1;  // version 1: 21 x 21 modules
    return d;
}

TEST(BarcodeLibrary, AQrCodeOfVersion1Is100DotsSquare) {
    TempDir dir;
    const std::string path = (dir / "qr.bmp").string();
    const BclHandle h = CreateBarCodeIndirect(qr("4471").data());
    ASSERT_NE(h, 0) << BarCodeLastError();
    ASSERT_EQ(DrawBarCodeToFile(path.c_str(), 0, 8, 8, h, 4, 4), BCL_OK) << BarCodeLastError();
    EXPECT_EQ(DeleteBarCode(h), BCL_OK);
    const std::string bmp = read_file(path);
    ASSERT_EQ(bmp.size(), 62u + 16 * 100);  // 100 dots: rows of 13 bytes padded to 16
    EXPECT_EQ(bmp.substr(0, 2), "BM");
    EXPECT_EQ(u32(bmp, 10), 62u);    // pixel data after the two colours
    EXPECT_EQ(u32(bmp, 14), 40u);    // info header
    EXPECT_EQ(u32(bmp, 18), 100u);   // width
    EXPECT_EQ(u32(bmp, 22), 100u);   // height, rows bottom-up
    EXPECT_EQ(bmp[28], 1);           // bits per pixel
    EXPECT_EQ(u32(bmp, 54), 0u);     // colour 0 black
    EXPECT_EQ(u32(bmp, 58), 0xFFFFFFu);  // colour 1 white
    // The top row (stored last) is quiet: white.
    EXPECT_EQ(bmp.substr(62 + 99 * 16, 13), std::string(13, '\xFF'));
}

TEST(BarcodeLibrary, HandlesAreCheckedAndNeverReused) {
    TempDir dir;
    const std::string path = (dir / "x.bmp").string();
    const BclHandle a = CreateBarCodeIndirect(qr("a").data());
    ASSERT_NE(a, 0);
    EXPECT_EQ(DeleteBarCode(a), BCL_OK);
    const BclHandle b = CreateBarCodeIndirect(qr("b").data());
    ASSERT_NE(b, 0);
    EXPECT_NE(a, b);
    for (const BclHandle unknown : {a, intptr_t{0}, intptr_t{-1}, b + 1000, reinterpret_cast<intptr_t>(&dir)}) {
        SCOPED_TRACE(unknown);
        EXPECT_EQ(DrawBarCodeToFile(path.c_str(), 0, 0, 0, unknown, 1, 1), BCL_ERR_HANDLE);
        EXPECT_EQ(std::string(BarCodeLastError()), "Unknown barcode handle.");
        EXPECT_EQ(DeleteBarCode(unknown), BCL_ERR_HANDLE);
    }
    EXPECT_EQ(DeleteBarCode(b), BCL_OK);
    EXPECT_EQ(DeleteBarCode(b), BCL_ERR_HANDLE);
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(BarcodeLibrary, RefusedArgumentsLeaveNoPicture) {
    TempDir dir;
    const std::string path = (dir / "x.bmp").string();
    EXPECT_EQ(CreateBarCodeIndirect(nullptr), 0);
    std::vector<intptr_t> no_data = qr(nullptr);
    EXPECT_EQ(CreateBarCodeIndirect(no_data.data()), 0);
    std::vector<intptr_t> long_primary = qr("x");
    const std::string primary(128, '1');
    long_primary[BCL_PRIMARY] = reinterpret_cast<intptr_t>(primary.c_str());
    EXPECT_EQ(CreateBarCodeIndirect(long_primary.data()), 0);
    EXPECT_EQ(std::string(BarCodeLastError()), "The primary message is longer than 127 bytes.");

    const BclHandle h = CreateBarCodeIndirect(qr("x").data());
    ASSERT_NE(h, 0);
    EXPECT_EQ(DrawBarCodeToFile(nullptr, 0, 0, 0, h, 1, 1), BCL_ERR_ARGUMENT);
    EXPECT_EQ(DrawBarCodeToFile("", 0, 0, 0, h, 1, 1), BCL_ERR_ARGUMENT);
    EXPECT_EQ(DrawBarCodeToFile(path.c_str(), 0, -1, 0, h, 1, 1), BCL_ERR_ARGUMENT);
    EXPECT_EQ(DrawBarCodeToFile(path.c_str(), 0, 0, 0, h, 1, 0), BCL_ERR_ARGUMENT);
    EXPECT_EQ(DrawBarCodeToFile(path.c_str(), 0, 0, 0, h, 1000, 1000), BCL_ERR_ARGUMENT);
    EXPECT_EQ(std::string(BarCodeLastError()), "The picture would be larger than 8192 dots on a side.");
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(DrawBarCodeToFile((dir / "no" / "x.bmp").c_str(), 0, 0, 0, h, 1, 1), BCL_ERR_FILE);
    // A module taller than wide stretches the rows only.
    ASSERT_EQ(DrawBarCodeToFile(path.c_str(), 0, 0, 0, h, 2, 3), BCL_OK);
    const std::string bmp = read_file(path);
    EXPECT_EQ(u32(bmp, 18), 42u);
    EXPECT_EQ(u32(bmp, 22), 63u);
    EXPECT_EQ(DeleteBarCode(h), BCL_OK);
}

TEST(BarcodeLibrary, SymbolsFromManyThreads) {
    TempDir dir;
    std::vector<std::thread> threads;
    std::vector<int> results(8, -1);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            const std::string path = (dir / ("t" + std::to_string(t) + ".bmp")).string();
            int rc = 0;
            for (int i = 0; i < 20 && rc == 0; ++i) {
                const BclHandle h = CreateBarCodeIndirect(qr("thread").data());
                rc = h == 0 ? -2 : DrawBarCodeToFile(path.c_str(), 0, 2, 2, h, 1, 1);
                if (h != 0 && DeleteBarCode(h) != BCL_OK) rc = -3;
            }
            results[t] = rc;
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(results, std::vector<int>(8, 0));
}

}  // namespace
