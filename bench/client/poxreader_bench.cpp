// Reading a 1 MB information document (as POX) with POXReader into maps,
// lists and properties, against libxml2's xmlReadMemory building its tree.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>

#include <cstring>
#include <string>

#include "../InfoDocument.h"
#include "http/POXFormatter.h"
#include "http/POXReader.h"

namespace {

// The lambda runs once, on first use, so both benchmarks parse the same text and generating it
// happens before either timed loop. The result is copied into a std::string because the formatter
// is destroyed when the lambda returns.
const std::string& poxText() {
  static const std::string text = [] {
    com::veloq::POXFormatter f("transform.xslt");
    vqbench::writeInfo(f);
    return std::string(f.getString());
  }();
  return text;
}

void BM_Ours_POXReader(benchmark::State& state) {
  const std::string& text = poxText();
  for (auto _ : state) {
    // The reader is a loop local, so destroying it is timed along with the parsing, just as
    // xmlFreeDoc is in the libxml2 loop.
    com::veloq::POXReader reader(text.c_str());
    benchmark::DoNotOptimize(reader.getRoot());
  }
  state.SetBytesProcessed(static_cast<int64_t>(text.size()) * state.iterations());
}
BENCHMARK(BM_Ours_POXReader)->Unit(benchmark::kMicrosecond);

void BM_Baseline_XmlReadMemory(benchmark::State& state) {
  const std::string& text = poxText();
  for (auto _ : state) {
    xmlDocPtr doc = xmlReadMemory(text.c_str(), static_cast<int>(text.size()), nullptr, nullptr, 0);
    benchmark::DoNotOptimize(doc);
    xmlFreeDoc(doc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(text.size()) * state.iterations());
}
BENCHMARK(BM_Baseline_XmlReadMemory)->Unit(benchmark::kMicrosecond);

}  // namespace

// Written out instead of BENCHMARK_MAIN so that libxml2's global set-up is done before any timing
// starts.
int main(int argc, char** argv) {
  xmlInitParser();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
