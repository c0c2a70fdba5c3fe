// Text in installed fonts inside one process: a 40-character line at an em of 48 dots
// through K_Prn_Text_TrueType (font lookup, measuring, drawing, PCX and download), and a
// full soft font through K_Make_SoftFont (96 characters and the 96 Latin letters above
// 127). bench/truetype_vs_pillow.sh times the same jobs as whole processes against Pillow.
#include <benchmark/benchmark.h>
#include <winkrom.h>

#include <cstring>
#include <string>

#include "session/state.h"

namespace {

const char* const kLine = "Parcel JD014233 to Leeds LS10 1RJ, 2.4kg";  // 40 characters

void clear_label() {
    krom::S.SendBuffer.clear();
    krom::S.CommandBuffer.truncate(3);
}

void BM_TrueTypeLine48(benchmark::State& state) {
    for (auto _ : state) {
        clear_label();
        if (K_Prn_Text_TrueType(0, 0, -48, "Liberation Sans", 0, 400, 0, 0, 0, "LINE", kLine) != 0) {
            state.SkipWithError("the text failed");
        }
    }
}
BENCHMARK(BM_TrueTypeLine48)->Unit(benchmark::kMicrosecond);

void BM_FullSoftFont48(benchmark::State& state) {
    std::string high;
    for (int c = 160; c <= 255; ++c) high += static_cast<char>(c);
    KromLogFont font;
    std::memset(&font, 0, sizeof font);
    font.height = -16;  // an em of 48 dots at 300 dpi
    font.weight = 400;
    std::strcpy(font.face_name, "Liberation Sans");
    for (auto _ : state) {
        clear_label();
        if (K_Make_SoftFont(0, 0, 0, 'a', 1, 1, 300, font, high.c_str()) != 0) state.SkipWithError("the font failed");
    }
}
BENCHMARK(BM_FullSoftFont48)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    K_Set_DebugDialog(0);
    K_CreatePrn(0, "");
    K_Set_PrinterDC(K_Create_VirtualDC(300));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    K_ClosePrn();
    return 0;
}
