#include "execution/InterruptedMonitors.h"

#include <memory>
#include <mutex>
#include <utility>

#include "persistence/PersistInterface.h"
#include "runtime/Schema.h"
#include "runtime/StringKeyHeader.h"
#include "runtime/Table.h"
#include "runtime/TypedValues.h"

namespace com::veloq::zavuvivivu {

using persistence::StringKeyHeader;
using persistence::TypedValuesImpl;

namespace {

using NamesTable = persistence::Table<StringKeyHeader>;

constexpr char kTableName[] = "+InterruptedMonitors";

std::mutex tableMutex;
std::shared_ptr<NamesTable> table;  // under tableMutex
std::set<std::string> recovered;

std::shared_ptr<NamesTable> currentTable() {
  std::lock_guard<std::mutex> held(tableMutex);
  return table;
}

struct NameRecoverer {
  void recover(StringKeyHeader& header, TypedValuesImpl<8, 1>&& /*row*/, NamesTable&) {
    recovered.insert(header.key);
  }
};

}  // namespace

void InterruptedMonitors::recover() {
  recovered.clear();
  persistence::PersistInterface* store = persistence::PersistInterface::singleton;
  std::shared_ptr<NamesTable> opened;
  if (store != nullptr && store->isEnabled()) {
    persistence::Schema schema(kTableName, persistence::STRING_KEY_HEADER);
    opened = store->openTable<StringKeyHeader>(schema, {}, false);
    NameRecoverer rows;
    opened->recoverObjects(rows);
  }
  std::lock_guard<std::mutex> held(tableMutex);
  table = std::move(opened);
}

std::set<std::string> InterruptedMonitors::takeRecovered() { return std::exchange(recovered, {}); }

void InterruptedMonitors::record(const std::string& name) {
  std::shared_ptr<NamesTable> names = currentTable();
  if (names == nullptr) return;
  StringKeyHeader header(name);
  names->updateRow(header, TypedValuesImpl<8, 1>(names->getSchema().userTypes()));
}

void InterruptedMonitors::forget(const std::string& name) {
  std::shared_ptr<NamesTable> names = currentTable();
  if (names == nullptr) return;
  StringKeyHeader header(name);
  names->removeRow(header);
}

}  // namespace com::veloq::zavuvivivu
