// Pictures at label size: the PCX encoding of a 4 x 6 inch label at 203 dpi (812 x 1218
// dots) and the whole K_Get_Graphic_ColorBMP of a 24-bit BMP of that size, each against a
// plain copy of the same bytes. The summary after the runs prints how many copies each
// costs.
#include <benchmark/benchmark.h>
#include <winkrom.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "graphics/graphic.h"
#include "session/state.h"

namespace {

constexpr int kWidth = 812;
constexpr int kHeight = 1218;

// A label's worth of monochrome rows as the read-back stores them: mostly white, with
// rules, blocks of text-like strokes and a barcode.
std::vector<std::uint8_t> label_rows() {
    const std::size_t stride = krom::mono_stride(kWidth);
    // Starts all white: a set bit is a white dot, so drawing below clears bits.
    std::vector<std::uint8_t> rows(stride * kHeight, 0xFF);
    for (int y = 0; y < kHeight; ++y) {
        // Rows are stored bottom-up: y = 0, the top of the label, goes to the last stored row, at
        // (1218 - 1 - 0) * stride.
        std::uint8_t* row = rows.data() + static_cast<std::size_t>(kHeight - 1 - y) * stride;
        for (int x = 0; x < kWidth; ++x) {
            bool black = false;
            // The first match wins, so rules and text cut into the barcode band: y = 630 gives 630
            // % 150 = 30 and draws text strokes, y = 700 gives 100 and draws bars.
            if (y % 150 < 4) black = true;                                        // rules
            else if (y % 150 > 20 && y % 150 < 60) black = (x / 3 + y / 4) % 5 == 0;  // text strokes
            else if (y > 600 && y < 800) black = (x * 7 / 13) % 3 == 0;           // barcode bars
            // The leftmost dot is the high bit of its byte: x = 10 clears 0x80 >> 2 = 0x20 in byte
            // 1.
            if (black) row[x / 8] = static_cast<std::uint8_t>(row[x / 8] & ~(0x80 >> (x % 8)));
        }
    }
    return rows;
}

// A 24-bit BMP file of the label size in shades that fall either side of the threshold.
std::string label_bmp() {
    // BMP rows are padded to 4 bytes: (24 * 812 + 31) / 32 * 4 = 2436, which here equals 3 * 812,
    // so there is no padding.
    const std::size_t row = (24 * kWidth + 31) / 32 * 4;
    std::string f(54 + row * kHeight, '\0');
    // BMP header fields are little-endian, so the low byte goes first whatever the host's byte
    // order.
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) f[at + i] = static_cast<char>(v >> (8 * i));
    };
    f[0] = 'B';
    f[1] = 'M';
    put32(2, static_cast<std::uint32_t>(f.size()));
    // The pixels start after the 14-byte file header and the 40-byte info header. Fields not set
    // here stay zero, which for the compression field means plain uncompressed pixels.
    put32(10, 54);
    put32(14, 40);
    put32(18, kWidth);
    put32(22, kHeight);
    f[26] = 1;
    f[28] = 24;
    put32(34, static_cast<std::uint32_t>(row * kHeight));
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            // v is 0, 100 or 200 in blocks 9 dots wide and 7 high. Where char is signed 200 wraps,
            // but the stored bytes are still right modulo 256: blue 200, green 220, red 55.
            const auto v = static_cast<char>(((x / 9 + y / 7) % 3) * 100);
            char* p = f.data() + 54 + static_cast<std::size_t>(y) * row + 3 * static_cast<std::size_t>(x);
            p[0] = v;
            p[1] = static_cast<char>(v + 20);
            p[2] = static_cast<char>(255 - v);
        }
    }
    return f;
}

void BM_PcxEncodeLabel(benchmark::State& state) {
    const auto rows = label_rows();
    const auto headers = krom::bmp_headers(kWidth, kHeight);
    for (auto _ : state) {
        // Adding 14 steps over the file header, so the encoder is handed the info header.
        if (krom::On_MakePcx(headers.data() + 14, rows.data()) != 0) state.SkipWithError("no memory");
        benchmark::DoNotOptimize(krom::S.GraphicBuffer.data());
    }
    // Counts the uncompressed input rows, as the copy benchmark does, so the two throughput
    // figures compare directly.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * rows.size()));
}
BENCHMARK(BM_PcxEncodeLabel)->Unit(benchmark::kMicrosecond);

void BM_CopyLabelRows(benchmark::State& state) {
    const auto rows = label_rows();
    std::vector<std::uint8_t> out(rows.size());
    for (auto _ : state) {
        std::memcpy(out.data(), rows.data(), rows.size());
        benchmark::DoNotOptimize(out.data());
        // Makes the compiler treat the copied bytes as read, so it can't drop the memcpy.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * rows.size()));
}
BENCHMARK(BM_CopyLabelRows)->Unit(benchmark::kMicrosecond);

// Set by main before the benchmarks run, since a benchmark function receives only its State.
std::string g_bmp_path;

void BM_ColorBMPLabel(benchmark::State& state) {
    for (auto _ : state) {
        // Each iteration starts from the same buffer contents, with just the first three bytes of
        // CommandBuffer kept, so output doesn't pile up from one picture to the next.
        krom::S.SendBuffer.clear();
        krom::S.CommandBuffer.truncate(3);
        if (K_Get_Graphic_ColorBMP(0, 0, g_bmp_path.c_str()) != 0) state.SkipWithError("the picture failed");
    }
}
BENCHMARK(BM_ColorBMPLabel)->Unit(benchmark::kMillisecond);

void BM_CopyBmpFile(benchmark::State& state) {
    const std::string bytes = label_bmp();
    std::string out(bytes.size(), '\0');
    for (auto _ : state) {
        std::memcpy(out.data(), bytes.data(), bytes.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CopyBmpFile)->Unit(benchmark::kMillisecond);

// Keeps each benchmark's time per iteration for the summary.
class Collector : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        // The adjusted time is per iteration in the run's own unit, so 250 in microseconds becomes
        // 250 / 1e6 = 0.00025 s. A later run of the same name replaces the earlier one.
        for (const Run& r : runs) seconds[r.benchmark_name()] = r.GetAdjustedRealTime() / unit_per_second(r.time_unit);
        // The base class still prints the usual console table.
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> seconds;

private:
    static double unit_per_second(benchmark::TimeUnit u) {
        switch (u) {
            case benchmark::kNanosecond: return 1e9;
            case benchmark::kMicrosecond: return 1e6;
            case benchmark::kMillisecond: return 1e3;
            default: return 1.0;
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    K_Set_DebugDialog(0);
    K_CreatePrn(0, "");
    K_Set_PrinterDC(K_Create_VirtualDC(203));
    // A writable array, because mkstemp replaces the X characters in place.
    char path[] = "/tmp/krom_bench_XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0) return 1;
    const std::string bmp = label_bmp();
    if (::write(fd, bmp.data(), bmp.size()) != static_cast<ssize_t>(bmp.size())) return 1;
    ::close(fd);
    g_bmp_path = path;

    benchmark::Initialize(&argc, argv);
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    benchmark::Shutdown();
    ::unlink(path);

    auto ratio = [&](const char* slow, const char* copy) {
        const auto s = collector.seconds.find(slow), c = collector.seconds.find(copy);
        // A --benchmark_filter can leave either benchmark out; its summary line is then skipped.
        // The last test prevents a division by zero.
        if (s == collector.seconds.end() || c == collector.seconds.end() || c->second <= 0) return;
        std::printf("%s: %.3f ms, %.1f times a plain copy of the same bytes (%.3f ms)\n", slow, s->second * 1e3,
                    s->second / c->second, c->second * 1e3);
    };
    // These names are the keys Collector stored, so they must match the registered benchmark names
    // exactly.
    ratio("BM_PcxEncodeLabel", "BM_CopyLabelRows");
    ratio("BM_ColorBMPLabel", "BM_CopyBmpFile");
    // main kept no pointer of its own to the DC, so it is read back from the session before being
    // detached and then deleted.
    void* dc = krom::S.ReferenceDC;
    K_ClosePrn();
    K_Set_PrinterDC(nullptr);
    K_Delete_DC(dc);
    return 0;
}
