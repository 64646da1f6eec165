// The information document of the management-document benchmarks: about
// 1 MB of JSON describing 8,000 monitors (name, package, two counts and a
// rate), as an engine's information answer does, written through any writer.
#ifndef VQ_BENCH_INFODOCUMENT_H
#define VQ_BENCH_INFODOCUMENT_H

#include <string>
#include <vector>

namespace vqbench {

struct MonitorRow {
  std::string name;
  std::string package;
  long instances;
  long listeners;
  double rate;
};

inline const std::vector<MonitorRow>& infoRows() {
  static const std::vector<MonitorRow> rows = [] {
    std::vector<MonitorRow> made;
    for (int i = 0; i < 8000; ++i) {
      made.push_back({"OrderBookMonitor_" + std::to_string(i), "com.example.trading.books/\"desk " +
                      std::to_string(i % 40) + "\"", i * 7L, i % 13L, i * 0.37});
    }
    return made;
  }();
  return rows;
}

// Writes the document through a writer with the Formatter's operations.
template <typename Writer>
void writeInfo(Writer& f) {
  f.startMap("veloq-response");
  f.appendProperty("name", "engine1");
  f.startList("monitors");
  for (const MonitorRow& row : infoRows()) {
    f.startMap("monitor");
    f.appendProperty("name", row.name.c_str());
    f.appendProperty("package", row.package.c_str());
    f.appendProperty("instances", row.instances);
    f.appendProperty("listeners", row.listeners);
    f.appendProperty("rate", row.rate, 2);
    f.endMap();
  }
  f.endList();
  f.endMap();
}

}  // namespace vqbench

#endif
