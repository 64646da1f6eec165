/*
 * Keeps a set of names in one store table, opened on first use, and holds those read at recovery
 * until they are taken.
 */
#include "execution/InterruptedMonitors.h"

#include <utility>

#include "persistence/KeyedRecordTable.h"

namespace com::veloq::zavuvivivu {

namespace {

persistence::KeyedRecordTable& records() {
  // Never deleted, so the table outlives the destruction of static objects at exit.
  static auto* table = new persistence::KeyedRecordTable("+InterruptedMonitors", {});
  return *table;
}
std::set<std::string> recovered;

}  // namespace

void InterruptedMonitors::recover() {
  recovered.clear();
  for (const persistence::KeyedRecordTable::Row& row : records().open()) recovered.insert(row.key);
}

std::set<std::string> InterruptedMonitors::takeRecovered() { return std::exchange(recovered, {}); }

void InterruptedMonitors::record(const std::string& name) { records().put(name); }

void InterruptedMonitors::forget(const std::string& name) { records().remove(name); }

}  // namespace com::veloq::zavuvivivu
