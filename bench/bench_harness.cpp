// bench_harness.cpp - see bench_harness.h.
#include "bench_harness.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace nox::bench {

namespace {

// Times two pieces of work in alternating batches and reports seconds per operation. interleave
// warms both sides, sizes a batch with batchFor, then collects one timeBatch figure per side and
// round for median. A Work must run exactly the count it is given, because timeBatch divides by
// it.
double timeBatch(const Work& work, unsigned batch) {
  const double start = nowSeconds();
  work(batch);
  return (nowSeconds() - start) / batch;
}

// Operations of `work` that take about `seconds`.
unsigned batchFor(const Work& work, double seconds) {
  constexpr unsigned kMostOperations = 1u << 28;
  for (unsigned count = 1;; count *= 2) {
    const double perOperation = timeBatch(work, count);
    const double took = perOperation * count;
    // An eighth of the target is enough to extrapolate from: for 0.08 s, a batch of 64 that takes
    // 0.016 s gives 320 operations. The cap ends the doubling for work too quick to measure.
    if (took >= seconds / 8 || count >= kMostOperations) {
      const double wanted = perOperation > 0 ? seconds / perOperation : kMostOperations;
      // Clamping before the cast keeps the value in range and at least 1, as timeBatch divides by
      // it.
      return wanted < 1                 ? 1
             : wanted > kMostOperations ? kMostOperations
                                        : static_cast<unsigned>(wanted);
    }
  }
}

}  // namespace

double nowSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double median(std::vector<double> values) {
  if (values.empty()) {
    return 0;
  }
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  // For 1, 2, 4, 9 the middle is 2, giving (2 + 4) / 2 = 3.
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

Medians interleave(const Work& nox, const Work& anchor, unsigned rounds, double roundSeconds) {
  nox(1);
  anchor(1);
  const unsigned noxBatch = batchFor(nox, roundSeconds);
  const unsigned anchorBatch = batchFor(anchor, roundSeconds);
  // The slower side has the smaller batch, and both sides run it: 1000 and 400 give 400.
  const unsigned batch = noxBatch < anchorBatch ? noxBatch : anchorBatch;
  std::vector<double> noxTimes, anchorTimes;
  for (unsigned round = 0; round < rounds; ++round) {
    // Swapping the order keeps a side from always running just after the
    // other's caches, files or connections were warmed or dirtied.
    if (round % 2 == 0) {
      noxTimes.push_back(timeBatch(nox, batch));
      anchorTimes.push_back(timeBatch(anchor, batch));
    } else {
      anchorTimes.push_back(timeBatch(anchor, batch));
      noxTimes.push_back(timeBatch(nox, batch));
    }
  }
  Medians result;
  result.nox = median(noxTimes);
  result.anchor = median(anchorTimes);
  return result;
}

void printRow(const std::string& key, double nox, double anchor, const char* unit) {
  std::printf("row\t%s\t%.6g\t%.6g\t%s\n", key.c_str(), nox, anchor, unit);
  // Sends the row on at once even when standard output is a buffered pipe.
  std::fflush(stdout);
}

void fail(const std::string& what) {
  std::fprintf(stderr, "nox_bench: %s\n", what.c_str());
  std::exit(1);
}

}  // namespace nox::bench
