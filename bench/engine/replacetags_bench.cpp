// Tag substitution into a chain definition before a chain is built: a
// definition of a host plug-in, a codec and a transport whose configuration
// has 20 entries, 10 of them with an "@{name}" tag in the value, is
// copied and substituted by replaceTags. The baseline runs
// YAMLParser::replaceTags over the same strings (keys, values and plug-in
// names), collected by hand into a
// vector once, on a copy of that vector. Items per second is definitions
// per second.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "config/ConfigLogger.h"
#include "config/YAMLParser.h"
#include "connectivity/ChainDefinitions.h"
#include "connectivity/get.h"

namespace {

namespace cx = com::tarnwell::connectivity10_11_1;

struct Definition {
  Definition() {
    for (int i = 0; i < 10; ++i) properties[cx::data_t("p" + std::to_string(i))] = cx::data_t("value" + std::to_string(i));
    cx::map_t transport;
    for (int i = 0; i < 20; ++i) {
      std::string value = i % 2 == 0 ? "host-@{p" + std::to_string(i / 2) + "}" : "plain" + std::to_string(i);
      strings.push_back("key" + std::to_string(i));
      strings.push_back(value);
      transport[cx::data_t("key" + std::to_string(i))] = cx::data_t(value);
    }
    cx::list_t list;
    list.push_back(cx::data_t("veloq.eventMap"));
    cx::map_t codec;
    codec[cx::data_t("codec")] = cx::data_t(cx::map_t());
    list.push_back(cx::data_t(std::move(codec)));
    cx::map_t last;
    last[cx::data_t("transport")] = cx::data_t(std::move(transport));
    list.push_back(cx::data_t(std::move(last)));
    strings.push_back("veloq.eventMap");
    strings.push_back("codec");
    strings.push_back("transport");
    definition = cx::data_t(std::move(list));
  }
  cx::map_t properties;
  cx::data_t definition;
  std::vector<std::string> strings;
};

void BM_ReplaceTags_Definition(benchmark::State& state) {
  Definition d;
  for (auto _ : state) {
    cx::data_t copy = d.definition.copy();
    cx::replaceTags(d.properties, copy, "chain");
    benchmark::DoNotOptimize(copy);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReplaceTags_Definition);

void BM_YAMLParserReplaceTags_CollectedStrings(benchmark::State& state) {
  Definition d;
  com::veloq::ConfigLogger logger(nullptr);
  for (auto _ : state) {
    std::vector<std::string> copy = d.strings;
    for (std::string& text : copy) text = com::veloq::YAMLParser::replaceTags(text, "chain", logger, d.properties, '@');
    benchmark::DoNotOptimize(copy);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_YAMLParserReplaceTags_CollectedStrings);

}  // namespace

BENCHMARK_MAIN();
