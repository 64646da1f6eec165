// Loading a configuration of 10,000 keys with "${...}" substitutions through
// YAMLParser, against yaml-cpp's own parse of the same file.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <yaml-cpp/yaml.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "config/YAMLParser.h"

namespace {

// 100 sections of 100 keys, every value holding two tags.
const std::string& configFile() {
  // The lambda runs on the first call alone, so the file is written once and later calls return
  // the same path.
  static const std::string path = [] {
    std::string file = (std::filesystem::temp_directory_path() /
                        ("vq_yaml_config_bench_" + std::to_string(getpid()) + ".yaml")).string();
    std::ofstream out(file);
    for (int section = 0; section < 100; ++section) {
      out << "section" << section << ":\n";
      for (int key = 0; key < 100; ++key) {
        // Section 3, key 7 becomes "key7: ${base}/s3/${name}-7", which stands for
        // /srv/veloq/s3/item-7 under the properties the YAMLParser benchmark sets.
        out << "  key" << key << ": ${base}/s" << section << "/${name}-" << key << "\n";
      }
    }
    return file;
  }();
  return path;
}

void BM_YAMLParser_Load(benchmark::State& state) {
  for (auto _ : state) {
    com::veloq::YAMLParser parser;
    parser.setProperty("base=/srv/veloq");
    parser.setProperty("name=item");
    parser.configPaths.push_back(configFile());
    parser.parseConfiguration(nullptr);
    benchmark::DoNotOptimize(parser.configuration.size());
  }
}
BENCHMARK(BM_YAMLParser_Load)->Unit(benchmark::kMillisecond);

void BM_YamlCpp_LoadFile(benchmark::State& state) {
  for (auto _ : state) {
    // yaml-cpp has no notion of "${...}" and keeps the tags as plain text, so this side pays for
    // parsing but not for substitution.
    YAML::Node node = YAML::LoadFile(configFile());
    benchmark::DoNotOptimize(node.size());
  }
}
BENCHMARK(BM_YamlCpp_LoadFile)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Runs after the last benchmark has read the file. If a filter selected none, this call first
  // creates the file and then removes it.
  std::filesystem::remove(configFile());
}
