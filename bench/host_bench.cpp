// Host benchmarks against the simulated window system: the splitting of the
// longest command line the platform passes, per byte, and the prefix scan
// over a long simulated desktop, per window. The scan's figure includes the
// simulation's own call log, which keeps a text for every platform call.
#include <benchmark/benchmark.h>

#include <string>

#include "cli/main_sequence.h"
#include "cli/parameters.h"
#include "lookup/lookup.h"
#include "sim/sim.h"

namespace {

// About 32,700 bytes and 16,000 parameters behind the program path.
std::string longCommandLine() {
  std::string line = "\"C:\\Tools\\ZARVIK.exe\" \"Zk Bench Target\" /q /n";
  while (line.size() + 2 <= 32700) line += " x";
  return line;
}

void fixAndWalkParameters(benchmark::State& state) {
  const std::string line = longCommandLine();
  std::size_t parameterCount = 0;
  for (auto _ : state) {
    const cli::ParameterText parameters = cli::fixParameterText(line.c_str());
    // Every parameter, as the option loop asks for them.
    std::size_t bytes = 0;
    int n = 1;
    for (std::string text = cli::parameter(parameters, n); !text.empty();
         text = cli::parameter(parameters, ++n)) {
      bytes += text.size();
    }
    parameterCount = static_cast<std::size_t>(n - 1);
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * line.size()));
  state.counters["bytes"] = static_cast<double>(line.size());
  state.counters["parameters"] = static_cast<double>(parameterCount);
  state.counters["time_per_byte"] =
      benchmark::Counter(static_cast<double>(state.iterations() * line.size()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(fixAndWalkParameters)->Unit(benchmark::kMicrosecond);

void prefixScanFindingNothing(benchmark::State& state) {
  const auto windowCount = static_cast<std::size_t>(state.range(0));
  sim::reset();
  for (std::size_t i = 0; i < windowCount; ++i) {
    sim::state().windows.push_back(sim::window(static_cast<sim::Handle>(0x10000 + 4 * i),
                                               "Zk Simulated Window " + std::to_string(i)));
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(lookup::prefixScan("Nothing agrees with this"));
    state.PauseTiming();
    sim::state().calls.clear();
    state.ResumeTiming();
  }
  state.counters["windows"] = static_cast<double>(windowCount);
  state.counters["time_per_window"] =
      benchmark::Counter(static_cast<double>(state.iterations() * windowCount),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(prefixScanFindingNothing)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
