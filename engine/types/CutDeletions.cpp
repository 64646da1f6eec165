#include "types/CutDeletions.h"

#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "persistence/PersistInterface.h"
#include "runtime/PersistenceException.h"
#include "runtime/Schema.h"
#include "runtime/StringKeyHeader.h"
#include "runtime/Table.h"
#include "runtime/TypedValues.h"

namespace com::veloq::zavuvivivu {

using persistence::StringKeyHeader;
using persistence::TypedValuesImpl;

namespace {

using CutTable = persistence::Table<StringKeyHeader>;

constexpr char kTableName[] = "+CutDeletions";

std::mutex tableMutex;
std::shared_ptr<CutTable> table;  // under tableMutex
// Filled by recover before any monitor is made; handed out under tableMutex.
std::vector<CutDeletions::Entry> recovered;

std::shared_ptr<CutTable> currentTable() {
  std::lock_guard<std::mutex> held(tableMutex);
  return table;
}

struct EntryRecoverer {
  void recover(StringKeyHeader& header, TypedValuesImpl<8, 1>&& row, CutTable&) {
    recovered.push_back({header.key, row.size() != 0 && row[0].i != 0});
  }
};

// A row holds what record writes: a name (the empty one for everything)
// and 0 or 1. Taken otherwise, a key without text would read as "" and
// delete everything, at every start.
void refuseDamaged(const TypedValuesImpl<8, 3>& row) {
  if (row.size() == 0 || row[0].s == nullptr) {
    throw persistence::PersistenceException(std::string("A row of table ") + kTableName +
                                            " holds no name in column +key (a damaged row)");
  }
  if (row.size() > 1 && row[1].i != 0 && row[1].i != 1) {
    const std::string name = *row[0].s == '\0' ? "everything" : row[0].s;
    throw persistence::PersistenceException("The row of " + name + " in table " + kTableName + " holds " +
                                            std::to_string(row[1].i) +
                                            " in column +force, where 0 or 1 belongs (a damaged row)");
  }
}

}  // namespace

void CutDeletions::recover() {
  recovered.clear();
  persistence::PersistInterface* store = persistence::PersistInterface::singleton;
  std::shared_ptr<CutTable> opened;
  if (store != nullptr && store->isEnabled()) {
    persistence::Schema schema(kTableName, persistence::STRING_KEY_HEADER);
    schema.addUserColumn("+force", persistence::INTEGER);
    opened = store->openTable<StringKeyHeader>(schema, {}, false);
    EntryRecoverer entries;
    for (const TypedValuesImpl<8, 3>& row : opened->readAllRows()) {
      refuseDamaged(row);
      opened->recoverRow(entries, row);
    }
  }
  std::lock_guard<std::mutex> held(tableMutex);
  table = std::move(opened);
}

std::vector<CutDeletions::Entry> CutDeletions::takeRecovered() {
  std::lock_guard<std::mutex> held(tableMutex);
  return std::exchange(recovered, {});
}

bool CutDeletions::covers(const std::string& fullName) {
  std::lock_guard<std::mutex> held(tableMutex);
  for (const Entry& cut : recovered) {
    if (cut.name.empty() || fullName == cut.name) return true;
    if (fullName.size() > cut.name.size() && fullName.compare(0, cut.name.size(), cut.name) == 0 &&
        fullName[cut.name.size()] == '.') {
      return true;
    }
  }
  return false;
}

bool CutDeletions::record(const std::string& name, bool force) {
  std::shared_ptr<CutTable> cut = currentTable();
  if (cut == nullptr) return false;
  TypedValuesImpl<8, 1> row(cut->getSchema().userTypes());
  row.checkSize(1);
  row.setValue(0, persistence::INTEGER, persistence::cellOf(static_cast<int64_t>(force ? 1 : 0)));
  StringKeyHeader header(name);
  cut->updateRow(header, std::move(row));
  return true;
}

void CutDeletions::finished(const std::string& name) {
  std::shared_ptr<CutTable> cut = currentTable();
  if (cut == nullptr) return;
  StringKeyHeader header(name);
  cut->removeRow(header);
}

}  // namespace com::veloq::zavuvivivu
