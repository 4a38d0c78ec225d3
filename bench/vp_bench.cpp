// The virtual printer's speed (make bench): a mixed stream of third-party
// receipts decoded and drawn, with and without writing each receipt as a
// PNG (the 1-bit PNG the printer writes, and the 8-bit one it wrote
// before, for the ratio). Counters give the stream's bytes, its receipts and their dot rows,
// from which run.py takes throughput, the PNG share and the ratio to a real
// printer.
//
// Usage: zekora_vp_bench STREAM [benchmark flags]
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "png_8bit_baseline.h"
#include "output/png_file.h"
#include "stream/stream_decoder.h"

namespace {

std::vector<uint8_t> g_stream;

const zkvp::Font &unifont()
{
    static const zkvp::Font font = zkvp::Font::from_file(zkvp::Font::kUnifontPath);
    return font;
}

zkvp::Settings settings()
{
    zkvp::Settings s;
    s.font = &unifont();
    s.profile = zkvp::Profile::Generic;
    return s;
}

void counters(benchmark::State &state, const zkvp::DecodedBlock &d)
{
    double rows = 0;
    for (const zkvp::Page &p : d.pages) rows += p.image.height;
    state.counters["bytes"] = static_cast<double>(g_stream.size());
    state.counters["receipts"] = static_cast<double>(d.pages.size());
    state.counters["dot_rows"] = rows;
}

void decode(benchmark::State &state)
{
    const zkvp::Settings s = settings();
    zkvp::DecodedBlock d;
    for (auto _ : state) {
        d = zkvp::decode_block(g_stream.data(), g_stream.size(), s);
        benchmark::DoNotOptimize(d.pages.data());
    }
    counters(state, d);
}

template <bool (*Encode)(const zkvp::Bitmap &, std::vector<uint8_t> *)>
void decode_and_png(benchmark::State &state)
{
    const zkvp::Settings s = settings();
    zkvp::DecodedBlock d;
    size_t png_bytes = 0;
    for (auto _ : state) {
        d = zkvp::decode_block(g_stream.data(), g_stream.size(), s);
        png_bytes = 0;
        for (const zkvp::Page &p : d.pages) {
            std::vector<uint8_t> png;
            Encode(p.image, &png);
            png_bytes += png.size();
        }
        benchmark::DoNotOptimize(png_bytes);
    }
    counters(state, d);
    state.counters["png_bytes"] = static_cast<double>(png_bytes);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) return 2;
    std::ifstream in(argv[1], std::ios::binary);
    g_stream.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (g_stream.empty()) return 2;
    unifont();
    benchmark::RegisterBenchmark("vp/decode", decode)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("vp/decode+png", decode_and_png<zkvp::encode_png>)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("vp/decode+png-8bit", decode_and_png<zkbench::encode_png_8bit>)
        ->Unit(benchmark::kMillisecond);
    argv[1] = argv[0];
    --argc;
    ++argv;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
