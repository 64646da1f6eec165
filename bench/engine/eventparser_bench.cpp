// EventParser::parse of one line with an integer, a float, a string, a
// boolean and a nested event, against a hand-written strtoll/strtod reader of
// the same line into a plain struct (no type lookup, no objects). The tick
// cases show what keeping a line for receivers that want text adds.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "events/EventParser.h"
#include "events/ZavuvivivuEvent.h"
#include "types/NameStore.h"
#include "events/ZavuvivivuEventType.h"
#include "types/ZavuvivivuMember.h"

namespace {

using namespace com::veloq::zavuvivivu;

const char* const kLine = "bench.Trade(42, 101.25, \"ACME Corp\", true, bench.Venue(7))";

void registerTypes() {
  static bool done = [] {
    NameStore::makingBuiltins = false;
    NameStore::Locker locked;
    auto* venue = new ZavuvivivuEventType("bench.Venue", NameStore::root);
    venue->addMember(new ZavuvivivuMember("id", ZavuvivivuType::integerType));
    venue->activate();
    auto* trade = new ZavuvivivuEventType("bench.Trade", NameStore::root);
    trade->addMember(new ZavuvivivuMember("qty", ZavuvivivuType::integerType));
    trade->addMember(new ZavuvivivuMember("price", ZavuvivivuType::floatType));
    trade->addMember(new ZavuvivivuMember("name", ZavuvivivuType::stringType));
    trade->addMember(new ZavuvivivuMember("buy", ZavuvivivuType::boolType));
    trade->addMember(new ZavuvivivuMember("venue", venue));
    trade->activate();
    for (const char* name : {"bench.Tick", "bench.SentTick"}) {
      auto* tick = new ZavuvivivuEventType(name, NameStore::root);
      tick->addMember(new ZavuvivivuMember("sym", ZavuvivivuType::stringType));
      tick->addMember(new ZavuvivivuMember("n", ZavuvivivuType::integerType));
      tick->activate();
      // Events of this one go to receivers that want text: their lines are
      // kept.
      if (std::string(name) == "bench.SentTick") tick->noteSentAsText();
    }
    return true;
  }();
  (void)done;
}

void BM_EventParser_Line(benchmark::State& state) {
  registerTypes();
  NameStoreReadLock lock(false, false);
  for (auto _ : state) {
    auto* event = static_cast<ZavuvivivuEvent*>(
        EventParser::parse(0, "", kLine, lock, false, true, false, nullptr, nullptr, nullptr));
    benchmark::DoNotOptimize(event);
    event->deepDelete();
  }
}
BENCHMARK(BM_EventParser_Line);

// A short flat line, parsed for a type whose events no text receiver takes
// and for one whose events do, which keeps the line: the difference is the
// cost of keeping it.
void parseTick(benchmark::State& state, const char* line) {
  registerTypes();
  NameStoreReadLock lock(false, false);
  for (auto _ : state) {
    auto* event = static_cast<ZavuvivivuEvent*>(
        EventParser::parse(0, "", line, lock, false, true, false, nullptr, nullptr, nullptr));
    benchmark::DoNotOptimize(event);
    event->deepDelete();
  }
}
void BM_EventParser_TickLine(benchmark::State& state) { parseTick(state, "bench.Tick(\"A\",12345)"); }
BENCHMARK(BM_EventParser_TickLine);
void BM_EventParser_TickKeptLine(benchmark::State& state) { parseTick(state, "bench.SentTick(\"A\",12345)"); }
BENCHMARK(BM_EventParser_TickKeptLine);

struct Venue {
  long long id;
};
struct Trade {
  long long qty;
  double price;
  std::string name;
  bool buy;
  Venue* venue;
};

const char* skip(const char* p) {
  while (*p == ' ' || *p == '\t') ++p;
  return p;
}

bool expect(const char*& p, char c) {
  p = skip(p);
  if (*p != c) return false;
  p = skip(p + 1);
  return true;
}

bool expectName(const char*& p, const char* name) {
  size_t n = strlen(name);
  if (strncmp(p, name, n) != 0) return false;
  p += n;
  return expect(p, '(');
}

// The baseline: the same grammar, read by hand into heap structs.
Trade* parseBaseline(const char* p) {
  auto* t = new Trade();
  char* end = nullptr;
  if (!expectName(p, "bench.Trade")) goto fail;
  t->qty = strtoll(p, &end, 10);
  p = end;
  if (!expect(p, ',')) goto fail;
  t->price = strtod(p, &end);
  p = end;
  if (!expect(p, ',') || *p != '"') goto fail;
  {
    const char* close = strchr(p + 1, '"');
    if (close == nullptr) goto fail;
    t->name.assign(p + 1, close - p - 1);
    p = close + 1;
  }
  if (!expect(p, ',')) goto fail;
  if (strncmp(p, "true", 4) == 0) {
    t->buy = true;
    p += 4;
  } else if (strncmp(p, "false", 5) == 0) {
    p += 5;
  } else {
    goto fail;
  }
  if (!expect(p, ',') || !expectName(p, "bench.Venue")) goto fail;
  t->venue = new Venue();
  t->venue->id = strtoll(p, &end, 10);
  p = end;
  if (!expect(p, ')') || *p != ')') goto fail;
  return t;
fail:
  delete t->venue;
  delete t;
  return nullptr;
}

void BM_Baseline_Line(benchmark::State& state) {
  for (auto _ : state) {
    Trade* t = parseBaseline(kLine);
    benchmark::DoNotOptimize(t);
    delete t->venue;
    delete t;
  }
}
BENCHMARK(BM_Baseline_Line);

}  // namespace

BENCHMARK_MAIN();
