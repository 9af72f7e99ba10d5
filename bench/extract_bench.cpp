// Microbenchmark of the extraction core: a results file held in memory, fed
// in blocks, the raw-data file written to /dev/null. It measures the work of
// the extraction itself, apart from the file system.
#include <benchmark/benchmark.h>
#include <fcntl.h>

#include <string>

#include "extract/extract.h"

namespace {

using namespace zelstrip;

std::string make_results(std::size_t bytes, std::string_view eol) {
  std::string s = "ZEL\r\n*battery_test\r\n* time volts amps temp capacity\r\n";
  std::string line;
  for (unsigned i = 0; s.size() < bytes; ++i) {
    line = std::to_string(100000 + i % 900000) + "    1.4" + std::to_string(1000 + i % 8999) +
           "    0.5000    21." + std::to_string(10 + i % 89) + "    0.0" +
           std::to_string(10000 + i % 89999) + "    " + std::to_string(i % 99999);
    line.resize(60, ' ');
    s += line;
    s += eol;
  }
  return s + "*battery_test\r\n";
}

void run(benchmark::State& state, std::string_view eol, std::uint16_t skip) {
  const std::string input = make_results(64 << 20, eol);
  platform::File out = platform::File::own(::open("/dev/null", O_WRONLY));
  platform::Console console;
  const std::size_t block = 256 * 1024;
  for (auto _ : state) {
    platform::TextWriter writer(out, 256 * 1024);
    SectionExtractor ex(skip, writer, console);
    for (std::size_t pos = 0; pos < input.size(); pos += block) {
      if (!ex.feed(std::string_view(input).substr(pos, block))) break;
    }
    ex.finish();
    writer.flush();
    benchmark::DoNotOptimize(ex.totals());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

void BM_CrLfSkip1(benchmark::State& s) { run(s, "\r\n", 1); }
void BM_CrLfSkip10(benchmark::State& s) { run(s, "\r\n", 10); }
void BM_LfSkip1(benchmark::State& s) { run(s, "\n", 1); }
BENCHMARK(BM_CrLfSkip1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CrLfSkip10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LfSkip1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
