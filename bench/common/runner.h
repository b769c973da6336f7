// Runs contenders (ours and its anchors) in alternation, round after round,
// so that drift of the machine (turbo, page cache, other load) falls on all
// of them alike. Round r starts with contender r mod n: every contender
// takes every position equally often.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "common/cpu_time.h"

namespace lumeno::bench {

struct RunnerOptions {
  int rounds = 11;  // measured rounds; medians need at least 5
  int warmup = 1;  // rounds run first and thrown away
  bool verbose = false;
  std::string only;  // run this contender alone (for profiling); no ratios then
  double seconds = 0;  // length of each timed run, for benchmarks that stream (0: their own default)
};

// --rounds N, --warmup N, --verbose, --only NAME, --seconds S. Exits with a
// usage message on anything else. `defaults` gives the values when absent.
RunnerOptions ParseRunnerOptions(int argc, char** argv, const char* benchmark, RunnerOptions defaults = {});

class AlternatingRunner {
 public:
  explicit AlternatingRunner(RunnerOptions options) : options_(options) {}

  // `run` does one whole measured run and returns what it measured; it
  // throws std::runtime_error on a failure, which ends the benchmark.
  // `round` is the round's number, negative for warm-up rounds.
  void Add(std::string name, std::function<Measurement(int round)> run);

  void Run();

  const std::vector<Measurement>& Samples(const std::string& name) const;
  const RunnerOptions& Options() const { return options_; }

 private:
  struct Contender {
    std::string name;
    std::function<Measurement(int)> run;
    std::vector<Measurement> samples;
  };
  RunnerOptions options_;
  std::vector<Contender> contenders_;
};

double Median(std::vector<double> values);

// The median of one field over a benchmark's own records of its runs, e.g.
// Median(runs, &RunFacts::cpuPerFrameMs).
template <class Record>
double Median(const std::vector<Record>& records, double Record::*field) {
  std::vector<double> values;
  for (const Record& record : records) values.push_back(record.*field);
  return Median(std::move(values));
}

// "median 58.2 ms (51.0-74.3)" of wall times in seconds, as a note shows it.
std::string WallSummary(const std::vector<Measurement>& samples);

// One field of every sample, e.g. Field(samples, &Measurement::wallSeconds).
std::vector<double> Field(const std::vector<Measurement>& samples, double Measurement::*field);

}  // namespace lumeno::bench
