// Microbenchmark of the extraction core: one block of whole data lines held
// in memory and fed again and again, as reads from a file bring each block
// into the cache; the raw-data file is written to /dev/null. It measures the
// work of the extraction itself, apart from the file system.
#include <benchmark/benchmark.h>
#include <fcntl.h>

#include <string>

#include "extract/extract.h"

namespace {

using namespace zelstrip;

// Whole data lines of about 60 bytes, to about `bytes` bytes.
std::string make_lines(std::size_t bytes, std::string_view eol) {
  std::string s;
  std::string line;
  for (unsigned i = 0; s.size() < bytes; ++i) {
    line = std::to_string(100000 + i % 900000) + "    1.4" + std::to_string(1000 + i % 8999) + "    0.5000    21." +
           std::to_string(10 + i % 89) + "    0.0" + std::to_string(10000 + i % 89999) + "    " +
           std::to_string(i % 99999);
    line.resize(60, ' ');
    s += line;
    s += eol;
  }
  return s;
}

void run(benchmark::State& state, std::string_view eol, std::uint16_t skip) {
  const std::string block = make_lines(256 * 1024, eol);
  constexpr int kBlocks = 256;
  platform::File out = platform::File::own(::open("/dev/null", O_WRONLY));
  platform::Console console;
  for (auto _ : state) {
    platform::TextWriter writer(out, 256 * 1024);
    SectionExtractor ex(skip, writer, console);
    ex.feed("*battery_test\r\n* time volts amps temp capacity\r\n");
    for (int i = 0; i < kBlocks; ++i) ex.feed(block);
    ex.finish();
    writer.flush();
    benchmark::DoNotOptimize(ex.totals());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBlocks * block.size()));
}

void BM_CrLfSkip1(benchmark::State& s) { run(s, "\r\n", 1); }
void BM_CrLfSkip10(benchmark::State& s) { run(s, "\r\n", 10); }
void BM_LfSkip1(benchmark::State& s) { run(s, "\n", 1); }
void BM_LfSkip10(benchmark::State& s) { run(s, "\n", 10); }
BENCHMARK(BM_CrLfSkip1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CrLfSkip10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LfSkip1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LfSkip10)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
