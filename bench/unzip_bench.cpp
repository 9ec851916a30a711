// Times extract_zip: qv-unzip-bench ARCHIVE DESTINATION [RUNS]. Prints the best wall time of
// the runs in seconds; unpacks into DESTINATION (rebuilt on each run, as the launcher does).
// bench/unzip_bench.py runs it once per pair, timing the whole process as it times 7-Zip.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "feed/package.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s ARCHIVE DESTINATION [RUNS]\n", argv[0]);
    return 2;
  }
  const int runs = argc > 3 ? std::atoi(argv[3]) : 3;
  double best = 1e9;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    auto r = qv::feed::extract_zip(argv[1], argv[2]);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (!r) {
      std::fprintf(stderr, "%s\n", r.error().text().c_str());
      return 1;
    }
    best = std::min(best, took.count());
  }
  std::printf("%.4f\n", best);
  return 0;
}
