// The virtual printer on the shipping label's stream (three labels at 203 dpi, as the
// example prints them) and on a stream of 1,000 labels made of that job again and again.
// The summary prints the time for one label and the cost per label of the long stream
// against the short one: a reader or an image buffer that grew with the stream would show.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "krompreview/preview.h"

namespace {

std::string g_job;  // the shipping label's bytes, as the port received them

bool make_job() {
    std::string file = (std::filesystem::temp_directory_path() / "bench_preview.prn").string();
    std::string cmd = std::string("cd '") + KROM_SOURCE_DIR + "/examples' && '" + SHIPPING_LABEL_EXE + "' '" + file +
                      "' >/dev/null";
    if (std::system(cmd.c_str()) != 0) return false;
    std::ifstream in(file, std::ios::binary);
    g_job.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    std::filesystem::remove(file);
    return !g_job.empty();
}

// Renders the job `times` times on one printer, in pieces as the tool reads them; returns
// the number of labels.
std::size_t render(int times) {
    krompreview::Printer printer;
    std::size_t labels = 0;
    for (int t = 0; t < times; ++t) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(g_job.data());
        for (std::size_t i = 0; i < g_job.size(); i += 4096)
            labels += printer.feed(p + i, std::min<std::size_t>(4096, g_job.size() - i)).size();
    }
    labels += printer.finish().size();
    printer.take_messages();
    return labels;
}

void BM_ShippingLabel(benchmark::State& state) {
    std::size_t labels = 0;
    for (auto _ : state) labels += render(1);
    state.SetItemsProcessed(static_cast<long>(labels));
}
BENCHMARK(BM_ShippingLabel)->Unit(benchmark::kMillisecond);

void BM_ThousandLabels(benchmark::State& state) {
    std::size_t labels = 0;
    for (auto _ : state) labels += render(334);
    state.SetItemsProcessed(static_cast<long>(labels));
}
BENCHMARK(BM_ThousandLabels)->Unit(benchmark::kMillisecond);

double seconds_per_label(int times, int rounds) {
    std::size_t labels = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int r = 0; r < rounds; ++r) labels += render(times);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    return took.count() / static_cast<double>(labels);
}

}  // namespace

int main(int argc, char** argv) {
    if (!make_job()) {
        std::fprintf(stderr, "bench_preview: the shipping label example did not run\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    render(1);  // the glyphs of the resident fonts are drawn once for the process
    const double one = seconds_per_label(1, 100);
    const double many = seconds_per_label(334, 2);
    const double ratio = many / one;
    std::printf("one label of the shipping label: %.2f ms (target: under 5 ms)\n", one * 1e3);
    std::printf("cost per label: 3-label stream %.2f ms, 1,002-label stream %.2f ms, ratio %.2f (target: within 1.2x)\n",
                one * 1e3, many * 1e3, ratio);
    return one < 0.005 && ratio <= 1.2 ? 0 : 1;
}
