// The barcode drawing library on its own, as a program other than the label library
// would call it.
#include <bclw32.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zint.h>

#include <climits>
#include <csignal>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "test_port_util.h"

namespace {

using port_test::read_file;
using port_test::TempDir;
using port_test::write_file;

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

// The rows are packed eight pixels a byte where they can be: wherever the quiet zone puts
// the symbol within a byte, the picture is the same symbol moved along, white around it.
TEST(BarcodeLibrary, TheQuietZoneMovesTheSymbolByWholeDots) {
    TempDir dir;
    std::vector<intptr_t> d(BCL_DESCRIPTION_SLOTS, 0);
    d[BCL_SYMBOLOGY] = 55;  // PDF417: rows of many widths of bars
    d[BCL_DATA] = reinterpret_cast<intptr_t>("PARCEL 000001 NW/INV/7919; PARCEL 000002");
    const BclHandle h = CreateBarCodeIndirect(d.data());
    ASSERT_NE(h, 0) << BarCodeLastError();
    // Each picture as rows of '#' and '.', top row first.
    auto picture = [&](int quiet) {
        const std::string path = (dir / ("q" + std::to_string(quiet) + ".bmp")).string();
        EXPECT_EQ(DrawBarCodeToFile(path.c_str(), 0, quiet, 0, h, 1, 1), BCL_OK) << BarCodeLastError();
        const std::string bmp = read_file(path);
        const uint32_t w = u32(bmp, 18), rows = u32(bmp, 22), stride = (w + 31) / 32 * 4;
        std::vector<std::string> out(rows);
        for (uint32_t r = 0; r < rows; ++r) {
            const std::size_t at = 62 + static_cast<std::size_t>(rows - 1 - r) * stride;
            for (uint32_t x = 0; x < stride * 8; ++x) {
                const bool white = (static_cast<uint8_t>(bmp[at + x / 8]) >> (7 - x % 8)) & 1;
                if (x >= w) EXPECT_TRUE(white) << "padding black at " << x << " of row " << r;
                else out[r] += white ? '.' : '#';
            }
        }
        return out;
    };
    const std::vector<std::string> plain = picture(0);
    ASSERT_FALSE(plain.empty());
    for (int quiet : {1, 3, 7, 8, 9, 13}) {
        SCOPED_TRACE(quiet);
        const std::string margin(static_cast<std::size_t>(quiet), '.');
        std::vector<std::string> expected;
        for (const std::string& row : plain) expected.push_back(margin + row + margin);
        EXPECT_EQ(picture(quiet), expected);
    }
    EXPECT_EQ(DeleteBarCode(h), BCL_OK);
}

// Runs `body` in a child process and gives how it ended: its exit status, or 128 plus the
// signal that killed it (a crash, or the alarm of `seconds` when it hangs), so that a
// crash fails the test instead of the whole suite.
template <class Body>
int in_child(unsigned seconds, Body body) {
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::alarm(seconds);
        ::_exit(body());
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Every symbology with hostile options: the values zint trusts far outside its arrays are
// refused from the symbology's own ranges, and nothing of the sweep crashes or hangs.
TEST(BarcodeLibrary, HostileOptionsForEverySymbology) {
    TempDir dir;
    const std::string path = (dir / "sweep.bmp").string();
    const int rc = in_child(240, [&] {
        const std::vector<int> hostile = {INT_MIN, INT_MIN + 1, -2, -1, 1, 5, 45, 100, 201, 0x10000, INT_MAX};
        auto attempt = [&](int symbology, int o1, int o2, int o3, int mode, const char* data) {
            std::vector<intptr_t> d(BCL_DESCRIPTION_SLOTS, 0);
            d[BCL_SYMBOLOGY] = symbology;
            d[BCL_DATA] = reinterpret_cast<intptr_t>(data);
            d[BCL_OPTION_1] = o1;
            d[BCL_OPTION_2] = o2;
            d[BCL_OPTION_3] = o3;
            d[BCL_INPUT_MODE] = mode;
            const BclHandle h = CreateBarCodeIndirect(d.data());
            if (h == 0) return;
            DrawBarCodeToFile(path.c_str(), 0, 0, 0, h, 1, 1);
            DeleteBarCode(h);
        };
        for (int symbology = 1; symbology <= BARCODE_LAST; ++symbology) {
            if (ZBarcode_ValidID(symbology) == 0) continue;
            for (const char* data : {"1234567", "[01]12345678901231"}) {
                for (int o1 : hostile) {
                    for (int o2 : hostile) attempt(symbology, o1, o2, 0, 0, data);
                }
                for (int o3 : hostile) attempt(symbology, 0, 0, o3, 0, data);
                for (int mode : {-1, 3, 0x100, INT_MAX}) attempt(symbology, 0, 0, 0, mode, data);
            }
        }
        return 0;
    });
    EXPECT_EQ(rc, 0) << "the sweep ended with " << rc << " (128 + signal: it crashed or hung)";
}

TEST(BarcodeLibrary, OptionsOutsideTheSymbologysRangeAreRefusedBeforeZint) {
    struct Row {
        int symbology, o1, o2, o3, mode;
        const char* why;  // "" when the symbol is made
    };
    const Row rows[] = {
        {BARCODE_CODABLOCKF, 5, INT_MIN, 0, 0, "Option 2 (d5) must be 0 or 9 to 67 for symbology 74."},
        {BARCODE_CODABLOCKF, 5, INT_MIN + 1, 0, 0, "Option 2 (d5) must be 0 or 9 to 67 for symbology 74."},
        {BARCODE_HIBC_BLOCKF, 5, INT_MIN, 0, 0, "Option 2 (d5) must be 0 or 9 to 67 for symbology 110."},
        {BARCODE_CODABLOCKF, 45, 0, 0, 0, "Option 1 (d4) must be 0 or 1 to 44 for symbology 74."},
        {BARCODE_CODABLOCKF, 5, 20, 0, 0, ""},
        {BARCODE_PDF417, 9, 0, 0, 0, "Option 1 (d4) must be 0 or 0 to 8 for symbology 55."},
        {BARCODE_PDF417, 5, 31, 0, 0, "Option 2 (d5) must be 0 or 1 to 30 for symbology 55."},
        {BARCODE_PDF417, 5, 4, 2, 0, "Option 3 (d6) must be 0 or 3 to 90 for symbology 55."},
        {BARCODE_PDF417, 5, 4, 10, 0, ""},
        {BARCODE_QRCODE, 0, 41, 0, 0, "Option 2 (d5) must be 0 or 1 to 40 for symbology 58."},
        {BARCODE_QRCODE, 4, 40, ZINT_FULL_MULTIBYTE | (8 << 8), 1, ""},
        {BARCODE_QRCODE, 0, 0, 9 << 8, 0, "Option 3 (d6) must be 0, a mask or the multibyte flag for symbology 58."},
        {BARCODE_CODE128, 0, 1, 0, 0, "Option 2 (d5) must be 0 for symbology 20."},
        {BARCODE_CODE128, -1, 0, 0, 0, ""},
        {BARCODE_CODE128, 0, 0, 0, 3, "The input mode (d8) is not one of zint's."},
        {BARCODE_DATAMATRIX, 0, 0, DM_DMRE, 0, ""},
        {BARCODE_DATAMATRIX, 0, 49, 0, 0, "Option 2 (d5) must be 0 or 1 to 48 for symbology 71."},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.symbology) + " " + std::to_string(r.o1) + " " + std::to_string(r.o2) + " " +
                     std::to_string(r.o3));
        std::vector<intptr_t> d(BCL_DESCRIPTION_SLOTS, 0);
        d[BCL_SYMBOLOGY] = r.symbology;
        d[BCL_DATA] = reinterpret_cast<intptr_t>("PARCEL 4471");
        d[BCL_OPTION_1] = r.o1;
        d[BCL_OPTION_2] = r.o2;
        d[BCL_OPTION_3] = r.o3;
        d[BCL_INPUT_MODE] = r.mode;
        const BclHandle h = CreateBarCodeIndirect(d.data());
        EXPECT_EQ(std::string(BarCodeLastError()), r.why);
        EXPECT_EQ(h != 0, *r.why == 0);
        if (h != 0) DeleteBarCode(h);
    }
}

// d4 is zint's option_1 as it is: -1 leaves zint's default (for PDF417 the error level its
// data's length calls for), 0 is error level 0.
TEST(BarcodeLibrary, TheFirstOptionOfPdf417IsItsErrorLevel) {
    TempDir dir;
    auto rows_of = [&](intptr_t level) {
        std::vector<intptr_t> d(BCL_DESCRIPTION_SLOTS, 0);
        d[BCL_SYMBOLOGY] = BARCODE_PDF417;
        d[BCL_DATA] = reinterpret_cast<intptr_t>("PARCEL 000001 NW/INV/7919; PARCEL 000002 NW/INV/15838");
        d[BCL_OPTION_1] = level;
        d[BCL_COLUMNS] = 4;
        const BclHandle h = CreateBarCodeIndirect(d.data());
        EXPECT_NE(h, 0) << BarCodeLastError();
        const std::string path = (dir / "p.bmp").string();
        EXPECT_EQ(DrawBarCodeToFile(path.c_str(), 0, 0, 0, h, 1, 1), BCL_OK);
        DeleteBarCode(h);
        return u32(read_file(path), 22);  // more error correction, more rows
    };
    // zint's choice for 53 bytes is level 2.
    EXPECT_EQ(rows_of(-1), rows_of(2));
    EXPECT_LT(rows_of(0), rows_of(1));
    EXPECT_LT(rows_of(1), rows_of(2));
}

// The picture's path is written only when it names a regular file (or nothing yet); what
// else it names is refused and left as it is, and a failed write removes only the file the
// call made or emptied.
TEST(BarcodeLibrary, OnlyARegularFileIsWrittenOrRemoved) {
    TempDir dir;
    const BclHandle h = CreateBarCodeIndirect(qr("4471").data());
    ASSERT_NE(h, 0) << BarCodeLastError();
    auto draw = [&](const std::filesystem::path& p) { return DrawBarCodeToFile(p.c_str(), 0, 0, 0, h, 1, 1); };

    // A symlink to a device whose writes fail, and one to a file of the caller's.
    const auto to_full = dir / "full.bmp", to_file = dir / "link.bmp", kept = dir / "kept.txt";
    ASSERT_EQ(::symlink("/dev/full", to_full.c_str()), 0);
    write_file(kept, "keep me");
    ASSERT_EQ(::symlink(kept.c_str(), to_file.c_str()), 0);
    EXPECT_EQ(draw(to_full), BCL_ERR_FILE);
    EXPECT_EQ(std::string(BarCodeLastError()), "Cannot create " + to_full.string() + ": it is a symbolic link");
    EXPECT_TRUE(std::filesystem::is_symlink(to_full));
    EXPECT_EQ(draw(to_file), BCL_ERR_FILE);
    EXPECT_TRUE(std::filesystem::is_symlink(to_file));
    EXPECT_EQ(read_file(kept), "keep me");

    // A device node of the caller's (only root can make one).
    const auto device = dir / "device.bmp";
    if (::mknod(device.c_str(), S_IFCHR | 0600, makedev(1, 7)) == 0) {
        EXPECT_EQ(draw(device), BCL_ERR_FILE);
        EXPECT_EQ(std::string(BarCodeLastError()), "Cannot create " + device.string() + ": it is not a regular file");
        EXPECT_TRUE(std::filesystem::is_character_file(device));
    }
    // A folder.
    EXPECT_EQ(draw(dir.path()), BCL_ERR_FILE);
    EXPECT_TRUE(std::filesystem::is_directory(dir.path()));

    // A FIFO, with and without a reader: refused at once rather than waiting for ever.
    const auto fifo = dir / "fifo.bmp";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(in_child(10, [&] { return draw(fifo) == BCL_ERR_FILE ? 0 : 1; }), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_EQ(in_child(10, [&] { return draw(fifo) == BCL_ERR_FILE ? 0 : 1; }), 0);
    ::close(reader);
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));

    // A regular file is truncated and written; when the write fails (here past the file
    // size limit), the half picture goes.
    const auto old_file = dir / "old.bmp";
    write_file(old_file, std::string(100000, 'x'));
    EXPECT_EQ(draw(old_file), BCL_OK);
    EXPECT_EQ(read_file(old_file).substr(0, 2), "BM");
    EXPECT_LT(std::filesystem::file_size(old_file), 100000u);
    const auto cut = dir / "cut.bmp";
    EXPECT_EQ(in_child(10, [&] {
                  std::signal(SIGXFSZ, SIG_IGN);
                  const rlimit small{16, 16};
                  ::setrlimit(RLIMIT_FSIZE, &small);
                  return draw(cut) == BCL_ERR_FILE ? 0 : 1;
              }),
              0);
    EXPECT_FALSE(std::filesystem::exists(cut));
    EXPECT_EQ(DeleteBarCode(h), BCL_OK);
}

TEST(BarcodeLibrary, ThePictureInMemoryIsTheFilesBytes) {
    TempDir dir;
    const BclHandle h = CreateBarCodeIndirect(qr("4471").data());
    ASSERT_NE(h, 0);
    const std::string path = (dir / "qr.bmp").string();
    ASSERT_EQ(DrawBarCodeToFile(path.c_str(), 0, 8, 3, h, 4, 5), BCL_OK);
    const void* picture = nullptr;
    size_t size = 0;
    ASSERT_EQ(DrawBarCodeToMemory(8, 3, h, 4, 5, &picture, &size), BCL_OK);
    EXPECT_EQ(std::string(static_cast<const char*>(picture), size), read_file(path));
    EXPECT_EQ(DrawBarCodeToMemory(8, 3, h, 4, 5, nullptr, &size), BCL_ERR_ARGUMENT);
    EXPECT_EQ(DrawBarCodeToMemory(8, 3, h, 0, 5, &picture, &size), BCL_ERR_ARGUMENT);
    EXPECT_EQ(picture, nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(DeleteBarCode(h), BCL_OK);
    EXPECT_EQ(DrawBarCodeToMemory(8, 3, h, 4, 5, &picture, &size), BCL_ERR_HANDLE);
}

}  // namespace

