#include "persistence/ColumnAddDefault.h"

#include <utility>
#include <vector>

#include "persistence/CoerceCellValue.h"
#include "persistence/TableInterface.h"
#include "persistence/TableRewrite.h"
#include "runtime/Schema.h"

namespace com::veloq::zavuvivivu::persistence {

namespace {

// Collects in missing the user columns of wanted that stored lacks
// (positions among all columns); false when wanted does not keep every
// stored column in order with a compatible kind.
bool missingColumns(const Schema& stored, const Schema& wanted, std::vector<unsigned>& missing) {
  if (stored.getHeaderType() != wanted.getHeaderType()) return false;
  unsigned k = 0;
  for (unsigned j = 0; j < stored.columnCount(); ++j) {
    while (k < wanted.columnCount() && wanted.getNames()[k] != stored.getNames()[j]) missing.push_back(k++);
    if (k == wanted.columnCount() || !typeEquivalent(stored.getTypes()[j], wanted.getTypes()[k])) return false;
    ++k;
  }
  while (k < wanted.columnCount()) missing.push_back(k++);
  return missing.empty() || missing.front() >= wanted.headerCount();
}

}  // namespace

ColumnAddDefault::ColumnAddDefault(std::string prefix, std::set<unsigned int>* added)
    : prefix_(std::move(prefix)), added_(added) {}

ColumnAddDefault::~ColumnAddDefault() = default;

const char* ColumnAddDefault::getName() const { return "ColumnAddDefault"; }

void ColumnAddDefault::upgrade(TableInterface& table, const Schema& wanted) {
  const Schema from = table.getSchema();
  std::vector<unsigned> missing;
  if (!missingColumns(from, wanted, missing) || missing.empty()) return;
  // The stored name stays; the columns become the wanted ones.
  Schema upgraded(from.getName(), wanted.getHeaderType());
  for (unsigned i = 0; i < wanted.headerCount(); ++i) upgraded.setHeaderColumnKind(i, wanted.getTypes()[i]);
  for (unsigned i = wanted.headerCount(); i < wanted.columnCount(); ++i) {
    upgraded.addUserColumn(wanted.getNames()[i], wanted.getTypes()[i]);
  }

  // New cells are zero: each added column holds its kind's zero value.
  rewriteRows(table, from, upgraded, {});

  if (added_ == nullptr) return;
  for (unsigned position : missing) {
    const bool bookkeeping = !prefix_.empty() && upgraded.getNames()[position].compare(0, prefix_.size(), prefix_) == 0;
    if (bookkeeping) continue;
    added_->insert(position - upgraded.headerCount());
  }
}

}  // namespace com::veloq::zavuvivivu::persistence
