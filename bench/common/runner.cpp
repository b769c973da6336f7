/*
 * Parses a benchmark's command line, runs its contenders in rotating order and sums up their
 * measurements. ParseRunnerOptions fills the options an AlternatingRunner is built with;
 * contenders are added before Run, which fills the samples that Samples then hands out. A bad
 * command line ends the process with code 2, while an unknown contender name throws.
 */
#include "common/runner.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace lumeno::bench {

namespace {

[[noreturn]] void Usage(const char* benchmark, const char* problem) {
  std::fprintf(stderr, "%s: %s\nusage: %s [--rounds N (>= 5)] [--warmup N] [--verbose] [--only NAME] [--seconds S]\n", benchmark, problem,
               benchmark);
  std::exit(2);
}

// Leaves i on the count it has read, so the caller's loop increment steps past both arguments: for
// --rounds 7 at i = 1 it reads argv[2] and the loop goes on at 3.
int Count(const char* benchmark, int argc, char** argv, int& i) {
  if (i + 1 >= argc) Usage(benchmark, "a count is missing");
  char* end = nullptr;
  const long value = std::strtol(argv[++i], &end, 10);
  // Leftover characters, as in 12x, are refused; a number too large for long comes back as
  // LONG_MAX and fails the upper limit.
  if (*end != '\0' || value < 0 || value > 1000) Usage(benchmark, "bad count");
  return static_cast<int>(value);
}

}  // namespace

RunnerOptions ParseRunnerOptions(int argc, char** argv, const char* benchmark, RunnerOptions defaults) {
  RunnerOptions options = defaults;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--rounds") == 0)
      options.rounds = Count(benchmark, argc, argv, i);
    else if (std::strcmp(argv[i], "--warmup") == 0)
      options.warmup = Count(benchmark, argc, argv, i);
    else if (std::strcmp(argv[i], "--verbose") == 0)
      options.verbose = true;
    else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc)
      options.only = argv[++i];
    else if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
      char* end = nullptr;
      options.seconds = std::strtod(argv[++i], &end);
      // Written as !(x > 0) because NaN fails every such comparison and would otherwise pass.
      if (*end != '\0' || !(options.seconds > 0) || options.seconds > 86400) Usage(benchmark, "bad --seconds");
    }
    else
      Usage(benchmark, "unknown argument");
  }
  // Checked after the loop, so it covers the caller's defaults too.
  if (options.rounds < 5) Usage(benchmark, "a median needs at least 5 rounds");
  return options;
}

void AlternatingRunner::Add(std::string name, std::function<Measurement(int)> run) {
  contenders_.push_back({std::move(name), std::move(run), {}});
}

void AlternatingRunner::Run() {
  // The other contenders are dropped for good, so Samples throws for their names afterwards.
  if (!options_.only.empty()) {
    std::vector<Contender> kept;
    for (Contender& c : contenders_)
      if (c.name == options_.only) kept.push_back(std::move(c));
    if (kept.empty()) throw std::runtime_error("no contender " + options_.only);
    contenders_ = std::move(kept);
  }
  const int n = static_cast<int>(contenders_.size());
  for (int round = -options_.warmup; round < options_.rounds; ++round) {
    // The remainder of a negative round is negative or zero, hence the added n: with n = 3, round
    // -1 gives 2 and the order 2, 0, 1.
    const int first = ((round % n) + n) % n;
    for (int k = 0; k < n; ++k) {
      Contender& c = contenders_[(first + k) % n];
      const Measurement m = c.run(round);
      if (round >= 0) c.samples.push_back(m);
      if (options_.verbose)
        std::fprintf(stderr, "#   round %d %-14s wall %8.2f ms  cpu %8.2f ms  child cpu %8.2f ms%s\n", round,
                     c.name.c_str(), m.wallSeconds * 1e3, m.cpuSeconds * 1e3, m.childCpuSeconds * 1e3,
                     round < 0 ? "  (warm-up)" : "");
    }
  }
}

// The reference points into the runner's own list, so a later Add or Run can invalidate it.
const std::vector<Measurement>& AlternatingRunner::Samples(const std::string& name) const {
  for (const Contender& c : contenders_)
    if (c.name == name) return c.samples;
  throw std::runtime_error("no contender " + name);
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t mid = values.size() / 2;
  // For 1, 2, 4, 9 mid is 2, and the result is (2 + 4) / 2 = 3.
  return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

std::string WallSummary(const std::vector<Measurement>& samples) {
  const std::vector<double> wall = Field(samples, &Measurement::wallSeconds);
  if (wall.empty()) return "no samples";
  const auto [low, high] = std::minmax_element(wall.begin(), wall.end());
  char text[96];
  std::snprintf(text, sizeof text, "median %.1f ms (%.1f-%.1f)", Median(wall) * 1e3, *low * 1e3, *high * 1e3);
  return text;
}

std::vector<double> Field(const std::vector<Measurement>& samples, double Measurement::*field) {
  std::vector<double> values;
  values.reserve(samples.size());
  for (const Measurement& m : samples) values.push_back(m.*field);
  return values;
}

}  // namespace lumeno::bench
