// Times the comparison a backup's change view makes: both files read, compared section by
// section, their line statistics counted and the document written as JSON text, as the
// routes do. Prints the median and best wall time of --repeat runs in milliseconds, and the
// number of JSON objects written, so a run can be checked against the files.
//
//   bench_config_compare OLD NEW [--repeat N]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "reporting/backup_compare.hpp"
#include "reporting/config_sections.hpp"
#include "util/json.hpp"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s OLD NEW [--repeat N]\n", argv[0]);
    return 2;
  }
  int repeat = 1;
  for (int i = 3; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--repeat") == 0) repeat = std::max(1, std::atoi(argv[i + 1]));
  std::vector<double> times;
  std::size_t entries = 0, bytes = 0;
  for (int r = 0; r < repeat; ++r) {
    const auto start = std::chrono::steady_clock::now();
    const std::string oldText = reporting::readConfigFile(argv[1]);
    const std::string newText = reporting::readConfigFile(argv[2]);
    std::string out;
    reporting::appendConfigSectionsJson(out, oldText, newText);
    out += util::dumpJson(reporting::compareConfigLines(oldText, newText));
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    entries = static_cast<std::size_t>(std::count(out.begin(), out.end(), '{'));
    bytes = out.size();
  }
  std::sort(times.begin(), times.end());
  std::printf("{\"median_ms\": %.3f, \"best_ms\": %.3f, \"objects\": %zu, \"json_bytes\": %zu}\n", times[times.size() / 2],
              times.front(), entries, bytes);
  return 0;
}
