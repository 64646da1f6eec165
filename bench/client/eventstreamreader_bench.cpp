// Reading an event file of a million lines (quoted channels on every
// fourth line, a comment every hundredth) in groups of 50, against
// std::getline with a hand-written split of the same lines into channel
// and text.
#include <benchmark/benchmark.h>

#include <cstring>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engineclient/EventStreamReader.h"

namespace {

using com::veloq::engine::EventStreamReader;

constexpr int kLines = 1000000;

const std::string& fileText() {
  static const std::string text = [] {
    std::string t;
    t.reserve(kLines * 40);
    for (int i = 0; i < kLines; ++i) {
      if (i % 100 == 0) {
        t += "# checkpoint\n";
      } else if (i % 4 == 0) {
        t += "\"prices\", Tick(\"ABC\", " + std::to_string(i) + ", 10.5)\n";
      } else {
        t += "Tick(\"XYZ\", " + std::to_string(i) + ", 99.25)\n";
      }
    }
    return t;
  }();
  return text;
}

void BM_Ours_EventStreamReader(benchmark::State& state) {
  const std::string& text = fileText();
  size_t events = 0;
  for (auto _ : state) {
    std::istringstream in(text);
    EventStreamReader reader(&in, false, false);
    bool end = false;
    while (!end) {
      int batchTime = 0;
      EventStreamReader::event_list_t group = reader.getNextEvents(batchTime, end, nullptr);
      events += group.size();
      benchmark::DoNotOptimize(group.data());
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(events));
}
BENCHMARK(BM_Ours_EventStreamReader)->Unit(benchmark::kMillisecond);

// The same events, split by hand: comments skipped, a quoted channel cut at
// its closing quote and the comma, trailing blanks cut.
void BM_Baseline_EventStreamReader(benchmark::State& state) {
  const std::string& text = fileText();
  size_t events = 0;
  for (auto _ : state) {
    std::istringstream in(text);
    std::string line;
    std::vector<std::pair<std::string, std::string>> group;
    while (std::getline(in, line)) {
      const char* p = line.c_str();
      while (*p == ' ' || *p == '\t') ++p;
      if (*p == '\0' || *p == '#') continue;
      std::string channel;
      if (*p == '"') {
        const char* close = std::strchr(p + 1, '"');
        if (close == nullptr) continue;
        channel.assign(p + 1, close);
        p = close + 1;
        while (*p == ' ') ++p;
        if (*p == ',') ++p;
        while (*p == ' ') ++p;
      }
      const char* end = p + std::strlen(p);
      while (end > p && (end[-1] == ' ' || end[-1] == '\r')) --end;
      group.emplace_back(std::string(p, end), std::move(channel));
      if (group.size() == 50) {
        events += group.size();
        benchmark::DoNotOptimize(group.data());
        group.clear();
      }
    }
    events += group.size();
  }
  state.SetItemsProcessed(static_cast<int64_t>(events));
}
BENCHMARK(BM_Baseline_EventStreamReader)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
