// The adapter library's event forms against plain baselines in the same
// run: a normalised event created, filled with ten short fields, read and
// destroyed against a std::unordered_map<std::string, std::string> filled,
// read and cleared; the event writer's text of a ten-field event against
// snprintf of the same text; the event parser reading those ten fields
// against a hand-written strchr/strtol loop; loading a configuration of
// 200 mapped events against xmlReadFd and xmlValidateDtd alone on the same
// file.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <libxml/parser.h>
#include <libxml/valid.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <fstream>
#include <unordered_map>

#include "AdapterConfigDTD.h"

#include "vqiaf/VQ_EventParser.h"
#include "vqiaf/VQ_EventWriter.h"
#include "vqiaf/VQ_NormalisedEvent.h"
#include "vqiaf/VUD_Log.h"
#include "vqiaf/vq_ConfigFile.h"

namespace {

// The benchmarks come in pairs, the adapter library beside plain code, so a figure is best read
// against its partner from the same run. The first pair takes its fields from kNames and kValues,
// where index i of one belongs to index i of the other. The writer and parser pairs work on one
// ten-field trade that is spelt out separately in tradeWriter, the snprintf call and kTradeText,
// so a change to one has to be made in all. The last pair reads a generated XML file, written on
// first use and removed at exit.
const char* const kNames[10] = {"symbol", "price", "volume", "side", "venue",
                                "trader", "book", "currency", "account", "flag"};
const char* const kValues[10] = {"ACME", "101.25", "500", "buy", "XLON", "t42", "main", "GBP", "a-7", "1"};

void BM_NormalisedEvent_FillReadDestroy(benchmark::State& state) {
  VQ_NormalisedEvent_globalInit();
  for (auto _ : state) {
    VQ_NormalisedEvent* event = VQ_NormalisedEvent_ctor();
    for (int i = 0; i < 10; ++i) event->functions->addQuick(event, kNames[i], kValues[i]);
    for (const char* name : kNames) benchmark::DoNotOptimize(event->functions->findValue(event, name));
    VQ_NormalisedEvent_dtor(event);
  }
}
BENCHMARK(BM_NormalisedEvent_FillReadDestroy);

void BM_UnorderedMap_FillReadClear(benchmark::State& state) {
  // The map outlives the iterations: clear() destroys the nodes but commonly keeps the bucket
  // array, so the table stops growing after the first round.
  std::unordered_map<std::string, std::string> map;
  for (auto _ : state) {
    // emplace leaves an existing key alone, so without the clear() below the second round would
    // insert nothing.
    for (int i = 0; i < 10; ++i) map.emplace(kNames[i], kValues[i]);
    // The result of find is used without a test against end(), which holds because every name was
    // inserted just above.
    for (const char* name : kNames) benchmark::DoNotOptimize(map.find(name)->second.data());
    map.clear();
  }
}
BENCHMARK(BM_UnorderedMap_FillReadClear);

// pkg.Trade("ACME",101.25,500,"buy","XLON",42,true,"GBP",-7,0.5)
VQ_EventWriter* tradeWriter() {
  VQ_EventWriter* w = VQ_EventWriter_ctor(VQ_EVENT_VALUE_EVENT, "pkg.Trade");
  w->functions.addString(w, "ACME");
  w->functions.addFloat(w, 101.25);
  w->functions.addInt(w, 500);
  w->functions.addString(w, "buy");
  w->functions.addString(w, "XLON");
  w->functions.addInt(w, 42);
  w->functions.addBoolean(w, 1);
  w->functions.addString(w, "GBP");
  w->functions.addInt(w, -7);
  w->functions.addFloat(w, 0.5);
  return w;
}

void BM_EventWriter_ToString(benchmark::State& state) {
  // Filled once, before timing starts: the loop measures only the rendering of the held fields and
  // the release of the text, which is the caller's to free.
  VQ_EventWriter* writer = tradeWriter();
  for (auto _ : state) {
    char* text = writer->functions.toString(writer);
    benchmark::DoNotOptimize(text);
    free(text);
  }
  VQ_EventWriter_dtor(writer);
}
BENCHMARK(BM_EventWriter_ToString);

void BM_Snprintf_SameText(benchmark::State& state) {
  for (auto _ : state) {
    char buffer[128];
    // 101.25 and 0.5 are exact in binary, so %.17g prints them without stray digits. n is 62 here,
    // the length without the terminator; the text must stay shorter than the buffer, because
    // snprintf returns the untruncated length and memcpy relies on it.
    int n = snprintf(buffer, sizeof buffer, "%s(\"%s\",%.17g,%ld,\"%s\",\"%s\",%ld,%s,\"%s\",%ld,%.17g)", "pkg.Trade",
                     "ACME", 101.25, 500L, "buy", "XLON", 42L, "true", "GBP", -7L, 0.5);
    char* text = static_cast<char*>(malloc(static_cast<size_t>(n) + 1));
    memcpy(text, buffer, static_cast<size_t>(n) + 1);
    benchmark::DoNotOptimize(text);
    free(text);
  }
}
BENCHMARK(BM_Snprintf_SameText);

const char* const kTradeText = "pkg.Trade(\"ACME\",101.25,500,\"buy\",\"XLON\",42,true,\"GBP\",-7,0.5)";

void BM_EventParser_TenFields(benchmark::State& state) {
  for (auto _ : state) {
    // The getters take the fields from left to right, so their order has to follow the field types
    // in kTradeText.
    VQ_EventParser* p = VQ_EventParser_ctor(kTradeText);
    benchmark::DoNotOptimize(p->functions.getNextString(p));
    benchmark::DoNotOptimize(p->functions.getNextFloat(p));
    benchmark::DoNotOptimize(p->functions.getNextInt(p));
    benchmark::DoNotOptimize(p->functions.getNextString(p));
    benchmark::DoNotOptimize(p->functions.getNextString(p));
    benchmark::DoNotOptimize(p->functions.getNextInt(p));
    benchmark::DoNotOptimize(p->functions.getNextBoolean(p));
    benchmark::DoNotOptimize(p->functions.getNextString(p));
    benchmark::DoNotOptimize(p->functions.getNextInt(p));
    benchmark::DoNotOptimize(p->functions.getNextFloat(p));
    VQ_EventParser_dtor(p);
  }
}
BENCHMARK(BM_EventParser_TenFields);

// The baseline knows the field types and that strings hold no escapes or
// commas; it copies strings out as the parser does.
void BM_StrchrStrtol_TenFields(benchmark::State& state) {
  // One letter for each field of kTradeText: s string, f float, i integer, b boolean.
  static const char kTypes[] = "sfissibsif";
  for (auto _ : state) {
    // Four slots for the four s letters above; another string field needs another slot.
    std::string strings[4];
    int next = 0;
    const char* c = strchr(kTradeText, '(') + 1;
    for (const char* type = kTypes; *type != '\0'; ++type) {
      const char* end = strchr(c, *type == 's' ? '"' : ',');
      if (*type == 's') {
        // c stands on the opening quote. For "ACME" the closing quote is 5 further on, so 5 - 1 =
        // 4 characters are copied, and end then moves on to the delimiter.
        end = strchr(c + 1, '"');
        strings[next++].assign(c + 1, static_cast<size_t>(end - c - 1));
        end = end + 1;
      } else if (*type == 'i') {
        // strtol stores the address of the first character it did not use in end, here the comma.
        benchmark::DoNotOptimize(strtol(c, const_cast<char**>(&end), 10));
      } else if (*type == 'f') {
        benchmark::DoNotOptimize(strtod(c, const_cast<char**>(&end)));
      } else {
        benchmark::DoNotOptimize(strncmp(c, "true", 4) == 0);
        end = strpbrk(c, ",)");
      }
      // After the last field end is on the closing parenthesis, so c lands on the terminator; the
      // type letters run out before it is read.
      c = end + 1;
    }
    benchmark::DoNotOptimize(strings);
  }
}
BENCHMARK(BM_StrchrStrtol_TenFields);

// A configuration of 200 mapped events, written once per run.
const std::string& configurationFile() {
  // The initialiser runs on the first call only, and the stream closes as the lambda returns, so
  // the file is complete before a caller opens it. The process id keeps simultaneous runs apart.
  static const std::string path = [] {
    std::string file = "/tmp/adapterevents_bench_" + std::to_string(getpid()) + ".xml";
    std::ofstream out(file);
    out << "<?xml version=\"1.0\"?>\n<adapter-config>\n<transports><transport name=\"T\" library=\"libt.so\">"
           "<property name=\"host\" value=\"h\"/></transport></transports>\n"
           "<codecs><codec name=\"C\" library=\"libc.so\"/></codecs>\n<mapping>\n";
    for (int i = 0; i < 200; ++i) {
      out << "<event name=\"Event" << i << "\" package=\"pkg\" encoder=\"C\"><id-rules><downstream>"
          << "<id fields=\"type\" test=\"==\" value=\"e" << i << "\"/></downstream></id-rules><mapping-rules>"
          << "<map veloq=\"a\" transport=\"A\" type=\"string\"/><map veloq=\"b\" transport=\"B\" type=\"integer\"/>"
          << "<map veloq=\"c\" transport=\"C\" type=\"float\" default=\"0\"/></mapping-rules></event>\n";
    }
    out << "</mapping>\n<veloq><sinks><sink host=\"localhost\" port=\"15903\"/></sinks></veloq>\n</adapter-config>\n";
    return file;
  }();
  // Declared after path and so destroyed before it: the name is still valid when the file is
  // unlinked.
  static const struct Remover {
    ~Remover() { unlink(path.c_str()); }
  } remover;
  return path;
}

void BM_ConfigFile_Load200Events(benchmark::State& state) {
  VUD_LogSetup(7, "/dev/null", 0, 1);
  ConfigFile** config = vq_ConfigFile_getConfig();
  for (auto _ : state) {
    if (vq_ConfigFile_load(config, configurationFile().c_str()) != 0) state.SkipWithError("load failed");
    vq_ConfigFile_flushBackups(config);
  }
  vq_ConfigFile_closeConfig();
}
BENCHMARK(BM_ConfigFile_Load200Events);

void BM_XmlReadFdValidateDtd(benchmark::State& state) {
  for (auto _ : state) {
    int fd = open(configurationFile().c_str(), O_RDONLY);
    // xmlReadFd leaves the descriptor open, hence the close at the end of the round.
    xmlDoc* doc = xmlReadFd(fd, configurationFile().c_str(), nullptr, XML_PARSE_NONET);
    xmlParserInputBuffer* input = xmlParserInputBufferCreateMem(vud::kAdapterConfigDTD, sizeof vud::kAdapterConfigDTD - 1,
                                                               XML_CHAR_ENCODING_UTF8);
    // xmlIOParseDTD frees the input buffer itself, so nothing here does.
    xmlDtd* dtd = xmlIOParseDTD(nullptr, input, XML_CHAR_ENCODING_UTF8);
    xmlValidCtxt* context = xmlNewValidCtxt();
    // The DTD is attached to the document only during this call, so the two are freed separately.
    benchmark::DoNotOptimize(xmlValidateDtd(context, doc, dtd));
    xmlFreeValidCtxt(context);
    xmlFreeDtd(dtd);
    xmlFreeDoc(doc);
    close(fd);
  }
}
BENCHMARK(BM_XmlReadFdValidateDtd);

}  // namespace

BENCHMARK_MAIN();
