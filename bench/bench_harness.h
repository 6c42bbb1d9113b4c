// bench_harness.h - timing of one workload of nox beside its anchor, the bare
// platform work that does the same job, in the same process. The machines are
// shared and noisy, so the two sides run in interleaved rounds (the order
// swapping every round) and each side's figure is the median of its rounds.
#ifndef NOX_BENCH_BENCH_HARNESS_H
#define NOX_BENCH_BENCH_HARNESS_H

#include <functional>
#include <string>
#include <vector>

namespace nox::bench {

// Runs the work `count` times.
typedef std::function<void(unsigned count)> Work;

// Seconds per operation of each side: the medians of the rounds.
struct Medians {
  double nox = 0;
  double anchor = 0;
};

// One untimed operation of each side, then `rounds` timed rounds of each
// side. A round runs as many operations as take the slower side about
// `roundSeconds`, found by doubling from one.
Medians interleave(const Work& nox, const Work& anchor, unsigned rounds, double roundSeconds);

double median(std::vector<double> values);

// Seconds on a monotonic clock.
double nowSeconds();

// One line for the driver (bench/bench_driver.py):
// "row <TAB> key <TAB> nox <TAB> anchor <TAB> unit".
void printRow(const std::string& key, double nox, double anchor, const char* unit);

// A failure that makes a row meaningless: said on standard error, and the
// program ends with status 1.
[[noreturn]] void fail(const std::string& what);

}  // namespace nox::bench

#endif  // NOX_BENCH_BENCH_HARNESS_H
