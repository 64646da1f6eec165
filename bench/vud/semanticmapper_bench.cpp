// The semantic mapper's two translations of a ten-field event against
// hand-written baselines in the same run:
// - downstream: createVeloqEventStrings of a normalised event with ten
//   fields (a copy of a filled event, which the mapper takes over) against
//   snprintf of the same event text from a std::map of the same fields;
// - upstream: parseVeloqEvent of the ten-field event text into a normalised
//   event against a strchr loop that splits the same text into a std::map.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>

#include "vqiaf/VQ_NormalisedEvent.h"
#include "vqiaf/VQ_SemanticMapperInternal.h"
#include "vqiaf/VUD_Log.h"
#include "vqiaf/vq_ConfigFile.h"
#include "vqiaf/vq_hlec.h"

namespace {

// One field of the event under both of its names. The texts in engine and transport become the two
// sides of a map entry in the configuration, and value is the text the event text shows, without
// the quotes that strings get there.
struct Field {
  const char* engine;
  const char* transport;
  const char* type;
  const char* value;
};

// The order is significant: the map entries are written in this order, and BM_Strchr_ParseIntoMap
// pairs the n-th value of kText with the n-th entry here. Reordering the table without kText would
// file values under the wrong names.
const Field kFields[] = {
    {"sym", "s", "string", "ACME"},      {"venue", "v", "string", "XLON"},    {"trader", "t", "string", "jdoe"},
    {"note", "n", "string", "urgent"},   {"qty", "q", "integer", "1500"},     {"id", "i", "integer", "9876543"},
    {"seq", "k", "integer", "42"},       {"px", "p", "float", "101.25"},      {"limit", "l", "float", "102.5"},
    {"buy", "b", "boolean", "true"},
};
// Compared byte for byte with what the mapper produces, so the values must come back from their
// typed form unchanged. 101.25 and 102.5 have exact binary representations and print back as
// written.
const char* const kText =
    "com.acme.Order(\"ACME\",\"XLON\",\"jdoe\",\"urgent\",1500,9876543,42,101.25,102.5,true)";

// One mapper over a ten-field event type, loaded from a configuration
// file, with an engine client that has no engines.
class Mapper {
 public:
  Mapper() {
    VUD_LogSetup(5, "/dev/null", 0, 1);
    VQ_NormalisedEvent_globalInit();
    // mkstemp overwrites the six X characters in place, hence a writable array rather than a
    // string literal, and path_ is assigned only after the call.
    char pattern[] = "/tmp/vq_mapper_benchXXXXXX";
    const int fd = mkstemp(pattern);
    close(fd);
    path_ = pattern;
    std::string maps;
    for (const Field& f : kFields) {
      // The default has to suit the declared type: qty (integer) and px (float) get 0, buy gets
      // false, and strings take the first branch.
      maps += std::string("<map veloq=\"") + f.engine + "\" transport=\"" + f.transport + "\" type=\"" + f.type +
              "\" default=\"" + (std::strcmp(f.type, "string") == 0 ? "" : std::strcmp(f.type, "boolean") == 0 ? "false" : "0") +
              "\"/>";
    }
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // vq_ConfigFile_load reads the file. The downstream rule asks for field s to exist, which the
    // event built below satisfies with s=ACME.
    std::ofstream(path_) << "<?xml version=\"1.0\"?>\n<adapter-config><transports><transport name=\"T\" "
                            "library=\"libt.so\"/></transports><codecs><codec name=\"C\" library=\"libc.so\"/></codecs>"
                            "<mapping><event name=\"Order\" package=\"com.acme\" encoder=\"C\"><id-rules><downstream>"
                            "<id fields=\"s\" test=\"exists\"/></downstream><upstream/></id-rules><mapping-rules>"
                         << maps
                         << "</mapping-rules></event></mapping><veloq><sinks><sink host=\"h\" port=\"1\"/></sinks>"
                            "</veloq></adapter-config>\n";
    config_ = vq_ConfigFile_getConfig();
    // A constructor has no benchmark state to report through, so a failed set-up ends the process
    // instead of timing a broken mapper.
    if (vq_ConfigFile_load(config_, path_.c_str()) != 0) std::abort();
    VQ_SemanticMapperError code = 0;
    mapper_ = VQ_SemanticMapperInternal_ctor(nullptr, (*config_)->current.semanticMapper, &code, nullptr);
    if (mapper_ == nullptr) std::abort();
    mapper_->functions->setVeloqTransport(mapper_, &client_);
    event_ = VQ_NormalisedEvent_ctor();
    // The event is filled under the transport names (s, v, t and so on), since it stands for what
    // a codec hands downstream.
    for (const Field& f : kFields) event_->functions->addQuick(event_, f.transport, f.value);
  }
  ~Mapper() {
    // Reverse order of construction: the mapper was built from the loaded configuration, so it is
    // destroyed before the configuration is closed.
    VQ_NormalisedEvent_dtor(event_);
    VQ_SemanticMapperInternal_dtor(mapper_);
    vq_ConfigFile_closeConfig();
    unlink(path_.c_str());
  }
  VQ_SemanticMapper* codecSide() { return mapper_->mapper; }
  VQ_NormalisedEvent* event() { return event_; }

 private:
  std::string path_;
  ConfigFile** config_ = nullptr;
  HighLevelEngineClient client_{};
  SemanticMapperInternal* mapper_ = nullptr;
  VQ_NormalisedEvent* event_ = nullptr;
};

// Built on the first call and shared by both mapper benchmarks. They fetch codecSide() before
// their loops, which keeps loading the configuration out of the timings.
Mapper& mapper() {
  static Mapper instance;
  return instance;
}

std::map<std::string, std::string> transportFields() {
  std::map<std::string, std::string> fields;
  for (const Field& f : kFields) fields[f.transport] = f.value;
  return fields;
}

void BM_SemanticMapper_CreateVeloqEventStrings(benchmark::State& state) {
  VQ_SemanticMapper* m = mapper().codecSide();
  for (auto _ : state) {
    char** events = nullptr;
    char** channels = nullptr;
    // The copy is part of the measured time, as is the comparison. events[0] is read only after a
    // zero return, because the || stops at a failure.
    if (m->functions->createVeloqEventStrings(m, VQ_NormalisedEvent_copy(mapper().event()), &events, &channels) != 0 ||
        std::strcmp(events[0], kText) != 0) {
      state.SkipWithError("unexpected translation");
      break;
    }
    benchmark::DoNotOptimize(events[0]);
    m->functions->freeStringArray(m, events, 1);
    m->functions->freeStringArray(m, channels, 1);
  }
}
BENCHMARK(BM_SemanticMapper_CreateVeloqEventStrings);

void BM_Snprintf_EventTextFromMap(benchmark::State& state) {
  const std::map<std::string, std::string> fields = transportFields();
  // The formatted text is 79 characters long, so 512 bytes leave ample room.
  char text[512];
  for (auto _ : state) {
    // Numbers are inserted as the strings the map already holds, so this baseline does no number
    // formatting.
    std::snprintf(text, sizeof text, "com.acme.Order(\"%s\",\"%s\",\"%s\",\"%s\",%s,%s,%s,%s,%s,%s)",
                  fields.at("s").c_str(), fields.at("v").c_str(), fields.at("t").c_str(), fields.at("n").c_str(),
                  fields.at("q").c_str(), fields.at("i").c_str(), fields.at("k").c_str(), fields.at("p").c_str(),
                  fields.at("l").c_str(), fields.at("b").c_str());
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_Snprintf_EventTextFromMap);

void BM_SemanticMapper_ParseVeloqEvent(benchmark::State& state) {
  VQ_SemanticMapper* m = mapper().codecSide();
  for (auto _ : state) {
    VQ_NormalisedEvent** events = nullptr;
    // The size check makes sure that all ten fields were translated, so a partial parse cannot
    // pass as a fast one.
    if (m->functions->parseVeloqEvent(m, kText, nullptr, &events) != 0 || events[0]->functions->size(events[0]) != 10) {
      state.SkipWithError("unexpected translation");
      break;
    }
    m->functions->freeNormalizedArray(m, events, 1);
  }
}
BENCHMARK(BM_SemanticMapper_ParseVeloqEvent);

// Splits the fields of kText at commas (strings up to their closing quote)
// into the map under their transport names.
void BM_Strchr_ParseIntoMap(benchmark::State& state) {
  std::map<std::string, std::string> fields;
  for (auto _ : state) {
    // Clearing releases the nodes, so each iteration pays for ten fresh insertions; without it
    // emplace would find the keys present and leave the old values.
    fields.clear();
    const char* at = std::strchr(kText, '(') + 1;
    for (const Field& f : kFields) {
      const char* end = nullptr;
      if (*at == '"') {
        ++at;
        end = std::strchr(at, '"');
        fields.emplace(f.transport, std::string(at, end));
        // end is on the closing quote, so 2 skips the quote and the comma: after "ACME", at is on
        // the opening quote of "XLON".
        at = end + 2;
      } else {
        end = std::strchr(at, ',');
        // The last value has no comma after it: for true) the search falls back to the closing
        // bracket. For 1500, the comma is found and at moves on to 9876543.
        if (end == nullptr) end = std::strchr(at, ')');
        fields.emplace(f.transport, std::string(at, end));
        at = end + 1;
      }
    }
    benchmark::DoNotOptimize(fields);
  }
}
BENCHMARK(BM_Strchr_ParseIntoMap);

}  // namespace

BENCHMARK_MAIN();
