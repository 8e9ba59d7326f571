// Google Benchmark's main, but a flag it does not know is a wrong command
// line, which exits 2 as in every program.
#include <benchmark/benchmark.h>

#include "run/exit_codes.h"

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return kvq::kExitUsage;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return kvq::kExitOk;
}
