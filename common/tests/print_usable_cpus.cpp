// Prints usable_cpus() as this process sees it, for the tests that start it pinned by taskset.
#include <cstdio>

#include "common/cpus.h"

int main() {
  std::printf("%u\n", qv::common::usable_cpus());
  return 0;
}
