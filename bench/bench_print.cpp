// Building and printing one label of many command lines. A buffer that copied its whole
// content on every append would make the cost per line grow with the label; the
// summary after the runs prints the cost per line of the large label against the small.
#include <benchmark/benchmark.h>
#include <winkrom.h>

#include <chrono>
#include <cstdio>

#include "fakes/fake_halyard.h"

namespace {

void build_and_print(int lines) {
    K_CreatePrn(0, "");
    for (int i = 0; i < lines; ++i) K_Draw_Box(i % 800, i % 1200, 2, 790, 1190);
    K_Print_Out(1);
    fake_port::reset();  // the fake keeps every write; the benchmark only needs the call
}

void BM_Label(benchmark::State& state) {
    const int lines = static_cast<int>(state.range(0));
    for (auto _ : state) build_and_print(lines);
    state.SetItemsProcessed(state.iterations() * lines);
}
BENCHMARK(BM_Label)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

double seconds_per_line(int lines, int rounds) {
    const auto start = std::chrono::steady_clock::now();
    for (int r = 0; r < rounds; ++r) build_and_print(lines);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    return took.count() / (double(lines) * rounds);
}

}  // namespace

int main(int argc, char** argv) {
    K_Set_DebugDialog(0);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const double small = seconds_per_line(1000, 200);
    const double large = seconds_per_line(100000, 2);
    const double ratio = large / small;
    std::printf("cost per line: 1,000 lines %.1f ns, 100,000 lines %.1f ns, ratio %.2f (target: within 2x)\n",
                small * 1e9, large * 1e9, ratio);
    return ratio <= 2.0 ? 0 : 1;
}
