// EventSieve classifying 100,000 messages by 10 type rules (nine equality
// conditions on the payload's "kind", one regular expression on its "name")
// against the same decisions written by hand: std::string comparisons of
// the same fields and one reused ICU RegexMatcher (goal: within 1.5x). Each
// message is taken by the rule of its kind, so a message tries five and a
// half rules on average; both set "trw.type" in the same way. DEBUG is off,
// as in production.
#include <benchmark/benchmark.h>
#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <memory>
#include <string>
#include <vector>

#include "EventSieve.h"
#include "config/ConfigLogger.h"
#include "config/YAMLParser.h"
#include "connectivity/get.h"

namespace {

namespace cx = com::tarnwell::connectivity10_11_1;
using cx::plugins::EventSieve;

constexpr size_t kMessages = 100000;
constexpr int kPlainRules = 9;

std::vector<cx::Message> messages() {
  std::vector<cx::Message> batch;
  batch.reserve(kMessages);
  for (size_t i = 0; i < kMessages; ++i) {
    cx::map_t payload;
    payload[cx::data_t("kind")] = cx::data_t("k" + std::to_string(i % (kPlainRules + 1)));
    payload[cx::data_t("name")] = cx::data_t("sensor-" + std::to_string(i));
    payload[cx::data_t("value")] = cx::data_t(static_cast<long>(i));
    cx::map_t metadata;
    metadata[cx::data_t("trw.channel")] = cx::data_t("in");
    batch.emplace_back(cx::data_t(std::move(payload)), std::move(metadata));
  }
  return batch;
}

cx::map_t rules() {
  std::string yaml = "rules:\n";
  for (int i = 0; i < kPlainRules; ++i) yaml += "  - T" + std::to_string(i) + ": [{payload.kind: k" + std::to_string(i) + "}]\n";
  yaml += "  - Sensor: [{regex:payload.name: 'sensor-[0-9]+'}]\n";
  com::veloq::ConfigLogger logger(nullptr);
  cx::data_t parsed = com::veloq::YAMLParser::parseString(yaml, logger);
  return std::move(cx::get<cx::map_t&>(parsed));
}

void BM_EventSieve_Classify(benchmark::State& state) {
  EventSieve codec(cx::PluginConstructorParameters::CodecConstructorParameters("sieve", "c", rules(), nullptr, nullptr));
  std::vector<cx::Message> batch = messages();
  for (auto _ : state) codec.sendBatchTowardsHost(batch.data(), batch.data() + batch.size());
  if (cx::get<std::string>(batch[kPlainRules].getMetadataMap()[cx::data_t("trw.type")]) != "Sensor") {
    state.SkipWithError("not classified");
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kMessages));
}
BENCHMARK(BM_EventSieve_Classify)->Unit(benchmark::kMillisecond);

// The baseline: the same lookups and tests, written out.
void BM_HandWrittenRules_Classify(benchmark::State& state) {
  const cx::data_t kind("kind");
  const cx::data_t name("name");
  const cx::data_t typeKey("trw.type");
  std::vector<std::string> expected;
  std::vector<cx::data_t> types;
  for (int i = 0; i < kPlainRules; ++i) {
    expected.push_back("k" + std::to_string(i));
    types.emplace_back("T" + std::to_string(i));
  }
  const cx::data_t sensor("Sensor");
  UErrorCode status = U_ZERO_ERROR;
  icu::RegexMatcher matcher(icu::UnicodeString::fromUTF8("sensor-[0-9]+"), 0, status);
  icu::UnicodeString input;
  std::vector<cx::Message> batch = messages();
  for (auto _ : state) {
    for (cx::Message& message : batch) {
      const cx::data_t* type = nullptr;
      const cx::data_t& payload = message.getPayload();
      if (payload.type() != trw_map) continue;
      const cx::map_t& fields = cx::get<const cx::map_t&>(payload);
      auto k = fields.find(kind);
      for (int i = 0; type == nullptr && i < kPlainRules; ++i) {
        if (k != fields.end() && k->second.type() == trw_string && cx::get<const char*>(k->second) == expected[i]) {
          type = &types[i];
        }
      }
      auto n = fields.find(name);
      if (type == nullptr && n != fields.end() && n->second.type() == trw_string) {
        input = icu::UnicodeString::fromUTF8(cx::get<const char*>(n->second));
        matcher.reset(input);
        if (matcher.matches(status)) type = &sensor;
      }
      if (type != nullptr) message.getMetadataMap()[typeKey.copy()] = type->copy();
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kMessages));
}
BENCHMARK(BM_HandWrittenRules_Classify)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
