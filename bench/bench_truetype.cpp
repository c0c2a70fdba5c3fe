// Text in installed fonts inside one process: a 40-character line at an em of 48 dots
// through K_Prn_Text_TrueType (font lookup, measuring, drawing, PCX and download), and a
// full soft font through K_Make_SoftFont (96 characters and the 96 Latin letters above
// 127). bench/truetype_vs_pillow.sh times the same jobs as whole processes against Pillow.
// The shaping benchmarks draw a 40-character Latin line and an Arabic line whose serial
// number changes from line to line, shaped and, for Latin, laid out by advances alone
// as before shaping; bench/shaping_vs_pillow.sh reads their ratio.
#include <benchmark/benchmark.h>
#include <winkrom.h>

#include <cstring>
#include <string>

#include "gdi/font.h"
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

// "Parcel JD0142NN to Leeds LS10 1RJ, 2.4kg" with NN the line's number: 40 characters.
std::string latin_line(int i) {
    std::string s = kLine;
    s[13] = static_cast<char>('0' + (i / 10) % 10);
    s[14] = static_cast<char>('0' + i % 10);
    return s;
}

// A shipment line in Arabic (Windows-1256), 40 characters with its number:
// "shipment no. 4523NN to Riyadh, weight 2.4 kg".
std::string arabic_line(int i) {
    std::string s = "\xD4\xCD\xE4\xC9 \xD1\xDE\xE3 452300 \xC5\xE1\xEC \xC7\xE1\xD1\xED\xC7\xD6\xA1 \xC7\xE1\xE6\xD2\xE4 2.4 \xDF\xDB";
    s[13] = static_cast<char>('0' + (i / 10) % 10);
    s[14] = static_cast<char>('0' + i % 10);
    return s;
}

void line_benchmark(benchmark::State& state, const char* face, int char_set, std::string (*line)(int), bool shaped) {
    krom::gdi::set_layout_by_advances(!shaped);
    int i = 0;
    for (auto _ : state) {
        clear_label();
        const std::string text = line(i++);
        if (K_Prn_Text_TrueType_TVex(0, 0, -48, 0, face, 0, 400, 0, 0, 0, char_set, "LINE", text.c_str(), 0, 0, 0) != 0) {
            state.SkipWithError("the text failed");
        }
    }
    krom::gdi::set_layout_by_advances(false);
}

void BM_LatinLineShaped(benchmark::State& state) { line_benchmark(state, "Liberation Sans", 1, latin_line, true); }
BENCHMARK(BM_LatinLineShaped)->Unit(benchmark::kMicrosecond);

void BM_LatinLineByAdvances(benchmark::State& state) { line_benchmark(state, "Liberation Sans", 1, latin_line, false); }
BENCHMARK(BM_LatinLineByAdvances)->Unit(benchmark::kMicrosecond);

void BM_ArabicLineShaped(benchmark::State& state) { line_benchmark(state, "DejaVu Sans", 178, arabic_line, true); }
BENCHMARK(BM_ArabicLineShaped)->Unit(benchmark::kMicrosecond);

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
