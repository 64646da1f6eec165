// The text and connectivity-data forms of an event with eight fields (four
// integers, four floats), each against a hand-written baseline of the same
// layout: text read with std::from_chars and written with std::to_chars into
// a plain struct, and a map_t built and read by hand. Then the text of an
// event holding one sequence twice (written once and referred to as "@2")
// against one holding two equal sequences, the baseline of that pair.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "connectivity/data_t.h"
#include "connectivity/get.h"
#include "connectivity/map_t.h"
#include "connectivity/trw_data.h"
#include "engineclient/StringBuffer.h"
#include "events/ZavuvivivuEvent.h"
#include "events/ZavuvivivuEventType.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuMember.h"
#include "types/ZavuvivivuSequenceType.h"

namespace {

using namespace com::veloq::zavuvivivu;
namespace conn = com::tarnwell::connectivity10_11_1;

// Even positions are integers and odd ones floats, and every loop over the fields relies on that:
// position k lives at index k / 2 of its kind. Position 5, "f2", is therefore f[2]. A change of
// order here has to be made in kLine as well.
const char* const kNames[8] = {"i0", "f0", "i1", "f1", "i2", "f2", "i3", "f3"};
// The name must match both the type made by quoteType and the prefix parseBaseline tests for, and
// the eight values must follow the order of kNames.
const char* const kLine = "bench.Quote(12345,101.25,-7,0.5,99999999,1e+20,42,-3.75)";

// The static is filled by a lambda that runs on the first call only, so the type is registered
// under its name once, however many benchmarks ask for it.
ZavuvivivuEventType* quoteType() {
  static ZavuvivivuEventType* type = [] {
    NameStore::makingBuiltins = false;
    NameStore::Locker locked;
    auto* t = new ZavuvivivuEventType("bench.Quote", NameStore::root);
    for (int k = 0; k < 8; ++k) {
      t->addMember(
          new ZavuvivivuMember(kNames[k], k % 2 == 0 ? ZavuvivivuType::integerType : ZavuvivivuType::floatType));
    }
    // Comes after the last addMember, as in nestType: the members are complete before the type is
    // put to use.
    t->activate();
    return t;
  }();
  return type;
}

// The parser gets the address of a local copy of the pointer, so line itself is not moved. No
// alias vector is passed, as kLine holds no "@" reference. The caller owns the event and must
// release it.
ZavuvivivuEvent* parseEvent(const char* line) {
  const char* cursor = line;
  ZavuvivivuType::StringParseArgs args(&cursor, ZavuvivivuObjectBase::nullArgs, nullptr, nullptr);
  ZavuvivivuValue out;
  quoteType()->parse(out, args);
  return static_cast<ZavuvivivuEvent*>(out.o);
}

// The baseline's event: the same eight fields in a plain struct.
struct Quote {
  // In kLine's case i holds 12345, -7, 99999999 and 42, and f holds 101.25, 0.5, 1e20 and -3.75.
  int64_t i[4];
  double f[4];
};

const char* skipBlanks(const char* p, const char* end) {
  while (p < end && (*p == ' ' || *p == '\t')) ++p;
  return p;
}

// Reads kLine's grammar by hand; null on a malformed line.
Quote* parseBaseline(const char* p) {
  // Points at the terminating zero, which may be read. The tests of *p below rely on this: on a
  // line that ends early they see the zero, fail to match and return null.
  const char* end = p + strlen(p);
  static const char kName[] = "bench.Quote";
  p = skipBlanks(p, end);
  // The array's size includes its terminating zero, so 1 is taken off to compare the 11 visible
  // characters. A longer name with this prefix passes here and fails at the parenthesis.
  if (strncmp(p, kName, sizeof kName - 1) != 0) return nullptr;
  p = skipBlanks(p + sizeof kName - 1, end);
  if (*p != '(') return nullptr;
  auto* q = new Quote();
  ++p;
  for (int k = 0; k < 8; ++k) {
    p = skipBlanks(p, end);
    // std::from_chars does not skip leading blanks, hence the skipBlanks before it. It stops at
    // the first character that is not part of the number, so for "12345," r.ptr is left on the
    // comma.
    std::from_chars_result r = k % 2 == 0 ? std::from_chars(p, end, q->i[k / 2]) : std::from_chars(p, end, q->f[k / 2]);
    if (r.ec != std::errc()) {
      delete q;
      return nullptr;
    }
    p = skipBlanks(r.ptr, end);
    // A comma must follow each of the first seven fields and a closing parenthesis the eighth.
    // Text after that parenthesis is not looked at.
    if (*p != (k == 7 ? ')' : ',')) {
      delete q;
      return nullptr;
    }
    ++p;
  }
  return q;
}

void writeBaseline(const Quote& q, std::string& out) {
  // Large enough for any values, which is why the results of to_chars are not checked: 12
  // characters of prefix, 4 integers of up to 20, 4 doubles of up to 24 in shortest form and 8
  // separators make 196.
  char buffer[256];
  char* p = buffer;
  char* end = buffer + sizeof buffer;
  static const char kName[] = "bench.Quote(";
  memcpy(p, kName, sizeof kName - 1);
  p += sizeof kName - 1;
  for (int k = 0; k < 8; ++k) {
    p = (k % 2 == 0 ? std::to_chars(p, end, q.i[k / 2]) : std::to_chars(p, end, q.f[k / 2])).ptr;
    *p++ = k == 7 ? ')' : ',';
  }
  // The string keeps its capacity between calls, so repeated writes into the same out need no new
  // allocation.
  out.assign(buffer, p);
}

void BM_EventForms_ParseText(benchmark::State& state) {
  // Makes the type before the loop, so that registering it is not part of the first timed parse.
  quoteType();
  for (auto _ : state) {
    ZavuvivivuEvent* event = parseEvent(kLine);
    benchmark::DoNotOptimize(event);
    event->decrExecRefCount();  // an input event's usual end
  }
}
BENCHMARK(BM_EventForms_ParseText);

void BM_Baseline_ParseText(benchmark::State& state) {
  for (auto _ : state) {
    Quote* q = parseBaseline(kLine);
    benchmark::DoNotOptimize(q);
    delete q;
  }
}
BENCHMARK(BM_Baseline_ParseText);

void BM_EventForms_ToString(benchmark::State& state) {
  ZavuvivivuEvent* event = parseEvent(kLine);
  std::string out;
  // One buffer for every write, as a writer of many events keeps it.
  com::veloq::StringBuffer buffer;
  for (auto _ : state) {
    // Without this each text would be added after the previous one and the buffer would grow with
    // every iteration.
    buffer.size = 0;
    event->toString(buffer);
    // Copies by length into a string that is reused, as writeBaseline does, so both sides pay for
    // the same final copy.
    out.assign(buffer.data, buffer.size);
    benchmark::DoNotOptimize(out.data());
  }
  event->deepDelete();
}
BENCHMARK(BM_EventForms_ToString);

void BM_Baseline_ToString(benchmark::State& state) {
  Quote* q = parseBaseline(kLine);
  std::string out;
  for (auto _ : state) {
    writeBaseline(*q, out);
    benchmark::DoNotOptimize(out.data());
  }
  delete q;
}
BENCHMARK(BM_Baseline_ToString);

// --- connectivity data ---

conn::data_t buildBaseline(const Quote& q) {
  conn::map_t map(trw_allocate_map(8));
  for (int k = 0; k < 8; ++k) {
    conn::data_t value = k % 2 == 0 ? conn::data_t(q.i[k / 2]) : conn::data_t(q.f[k / 2]);
    // The value is moved into the pair; the key is made anew from kNames for each field, which is
    // part of the baseline's cost.
    map.maybe_insert(std::pair<conn::data_t, conn::data_t>(conn::data_t(kNames[k]), std::move(value)));
  }
  return conn::data_t(std::move(map));
}

// Returns null if one of the names is missing, and otherwise a Quote that the caller deletes. The
// map is read through a reference and not copied.
Quote* readBaseline(const conn::data_t& datum) {
  const conn::map_t& map = conn::get<conn::map_t>(datum);
  auto* q = new Quote();
  for (int k = 0; k < 8; ++k) {
    auto entry = map.find(conn::data_t(kNames[k]));
    if (entry == map.end()) {
      delete q;
      return nullptr;
    }
    if (k % 2 == 0) {
      // The kind asked for must be the kind buildBaseline stored at this position; both use the
      // same even and odd rule.
      q->i[k / 2] = conn::get<int64_t>(entry->second);
    } else {
      q->f[k / 2] = conn::get<double>(entry->second);
    }
  }
  return q;
}

// kLine's values as the map that both data readers read.
conn::data_t sampleDatum() {
  // kLine has to be well formed here, since the result is dereferenced without a test for null.
  Quote* q = parseBaseline(kLine);
  conn::data_t datum = buildBaseline(*q);
  delete q;
  return datum;
}

void BM_EventForms_ToData(benchmark::State& state) {
  ZavuvivivuEvent* event = parseEvent(kLine);
  ZavuvivivuType::DataSerialiseArgs options;
  for (auto _ : state) {
    // The datum is destroyed at the end of each pass, so the time covers building the map and
    // freeing it, here and in the baseline.
    conn::data_t datum = quoteType()->toDataGraph(ZavuvivivuValue::fromObject(event), options);
    benchmark::DoNotOptimize(datum.raw());
  }
  event->deepDelete();
}
BENCHMARK(BM_EventForms_ToData);

void BM_Baseline_ToData(benchmark::State& state) {
  Quote* q = parseBaseline(kLine);
  for (auto _ : state) {
    conn::data_t datum = buildBaseline(*q);
    benchmark::DoNotOptimize(datum.raw());
  }
  delete q;
}
BENCHMARK(BM_Baseline_ToData);

void BM_EventForms_ParseData(benchmark::State& state) {
  const conn::data_t datum = sampleDatum();
  for (auto _ : state) {
    ZavuvivivuType::DataParseArgs args(datum, ZavuvivivuObjectBase::nullArgs, false);
    ZavuvivivuValue out;
    quoteType()->parse(out, args);
    benchmark::DoNotOptimize(out.o);
    // Releases the event inside the loop, matching the baseline's delete; otherwise each pass
    // would leave one behind.
    static_cast<ZavuvivivuEvent*>(out.o)->decrExecRefCount();
  }
}
BENCHMARK(BM_EventForms_ParseData);

void BM_Baseline_ParseData(benchmark::State& state) {
  const conn::data_t datum = sampleDatum();
  for (auto _ : state) {
    Quote* q = readBaseline(datum);
    benchmark::DoNotOptimize(q);
    delete q;
  }
}
BENCHMARK(BM_Baseline_ParseData);

}  // namespace

// bench.Nest: one field, a sequence of sequences of integer.
ZavuvivivuEventType* nestType() {
  static ZavuvivivuEventType* type = [] {
    NameStore::makingBuiltins = false;
    NameStore::Locker locked;
    auto* t = new ZavuvivivuEventType("bench.Nest", NameStore::root);
    // The inner type is made first because the outer sequence type is built from it. Both calls
    // take t, so the event type has to exist before its only member does.
    ZavuvivivuType* inner = ZavuvivivuSequenceType::getSequenceType(ZavuvivivuType::integerType, t);
    t->addMember(new ZavuvivivuMember("s", ZavuvivivuSequenceType::getSequenceType(inner, t)));
    t->activate();
    return t;
  }();
  return type;
}

void writeNest(benchmark::State& state, const char* line) {
  const char* cursor = line;
  // Gives the parser a place to record objects, so that "@2" in the text can refer to a sequence
  // already read. It is declared before args, which holds its address, and so outlives it.
  ZavuvivivuType::StringParseArgs::AliasVector aliases;
  ZavuvivivuType::StringParseArgs args(&cursor, ZavuvivivuObjectBase::nullArgs, &aliases, nullptr);
  ZavuvivivuValue event;
  nestType()->parse(event, args);
  com::veloq::StringBuffer buffer;
  std::string out;
  for (auto _ : state) {
    buffer.size = 0;
    nestType()->toStringGraph(event, buffer, false);
    out.assign(buffer.data, buffer.size);
    benchmark::DoNotOptimize(out.data());
  }
  // If the input used a reference but the output has none, the event did not keep its shared
  // sequence and the figure would be for the wrong case, so the run is reported as an error. The
  // text without "@" cannot trigger this.
  if (out.find('@') == std::string::npos && std::strchr(line, '@') != nullptr) state.SkipWithError("not shared");
  event.o->deepDelete();
}

// Both texts describe equal values, so the gap between the two figures shows what writing a
// reference saves or costs against writing the four integers again.
void BM_EventForms_ToStringShared(benchmark::State& state) { writeNest(state, "bench.Nest([[1,2,3,4],@2])"); }
BENCHMARK(BM_EventForms_ToStringShared);

void BM_Baseline_ToStringSeparate(benchmark::State& state) {
  writeNest(state, "bench.Nest([[1,2,3,4],[1,2,3,4]])");
}
BENCHMARK(BM_Baseline_ToStringSeparate);

BENCHMARK_MAIN();
