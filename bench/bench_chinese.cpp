// Chinese text: building the seven Big5 font files with krom-big5-fonts, and printing a
// 20-character line from them in both sizes against the same text drawn as TrueType at
// the same height. The summary after the runs prints what each bitmap-font line costs
// next to its TrueType twin.
#include <benchmark/benchmark.h>
#include <winkrom.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "session/state.h"

namespace {

std::string g_fonts;  // the directory the tool builds into

// 20 characters of the first standard row (U+4E00 upwards).
std::string line() {
    std::string s;
    for (int i = 0; i < 20; ++i) {
        s += '\xA4';
        s += static_cast<char>(0x40 + i);
    }
    return s;
}

int build_fonts() { return std::system((std::string(KROM_BIG5_FONTS_EXE) + " --out " + g_fonts + " >/dev/null").c_str()); }

void empty_label() {
    krom::S.SendBuffer.clear();
    krom::S.CommandBuffer.truncate(3);
}

int chinese(int fonttype) { return K_Prn_Text_Chinese(0, 0, fonttype, "CN", line().c_str()); }
int truetype(int height) {
    return K_Prn_Text_TrueType_TVex(0, 0, height, 0, "AR PL UMing TW", 1, 400, 0, 0, 0, 136, "TT", line().c_str(), 0,
                                    0x000000, 0xFFFFFF);
}

void BM_BuildSevenFontFiles(benchmark::State& state) {
    for (auto _ : state) {
        if (build_fonts() != 0) state.SkipWithError("krom-big5-fonts failed");
    }
}
BENCHMARK(BM_BuildSevenFontFiles)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ChineseLine(benchmark::State& state) {
    const int fonttype = static_cast<int>(state.range(0));
    for (auto _ : state) {
        empty_label();
        if (chinese(fonttype) != 0) state.SkipWithError("K_Prn_Text_Chinese failed");
    }
}
BENCHMARK(BM_ChineseLine)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_TrueTypeLine(benchmark::State& state) {
    const int height = static_cast<int>(state.range(0));
    for (auto _ : state) {
        empty_label();
        if (truetype(height) != 0) state.SkipWithError("K_Prn_Text_TrueType_TVex failed");
    }
}
BENCHMARK(BM_TrueTypeLine)->Arg(15)->Arg(24)->Unit(benchmark::kMicrosecond);

// Seconds per call over a fixed number of calls, for the side-by-side summary.
double seconds_per_call(const std::function<int()>& call) {
    constexpr int kCalls = 300;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kCalls; ++i) {
        empty_label();
        if (call() != 0) return -1;
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / kCalls;
}

}  // namespace

int main(int argc, char** argv) {
    K_Set_DebugDialog(0);
    K_CreatePrn(0, "");
    K_Set_PrinterDC(K_Create_VirtualDC(203));
    char dir[] = "/tmp/krom_big5_bench_XXXXXX";
    if (::mkdtemp(dir) == nullptr) return 1;
    g_fonts = dir;
    if (build_fonts() != 0 || K_Open_ChineseFont(dir) != 0) {
        std::fprintf(stderr, "no font files: krom-big5-fonts needs a Traditional Chinese font (fonts-arphic-uming)\n");
        return 1;
    }

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    for (const auto& [fonttype, height] : {std::pair{0, 15}, std::pair{1, 24}}) {
        const double bitmap = seconds_per_call([fonttype = fonttype] { return chinese(fonttype); });
        const double outline = seconds_per_call([height = height] { return truetype(height); });
        if (bitmap < 0 || outline < 0) {
            std::printf("%d-dot line: a call failed\n", height);
            continue;
        }
        std::printf("20 characters %d dots high: bitmap fonts %.1f us, TrueType %.1f us: %.2f times TrueType's cost\n",
                    height, bitmap * 1e6, outline * 1e6, bitmap / outline);
    }
    K_ClosePrn();
    std::system((std::string("rm -rf ") + dir).c_str());
    return 0;
}
