/*
 * Compares two schemas by column name and kind, builds the widened one and fills the new cells of
 * each row. The calls build on each other: applies keeps a copy of the target, upgradeSchemaFrom
 * uses it to work out the added columns, and upgradeRow writes those columns. Both schema copies
 * must be set before a row is touched.
 */
#include "persistence/ColumnAddDefault.h"

#include <utility>

#include "runtime/CoerceCellValue.h"

namespace com::veloq::zavuvivivu::persistence {

namespace {

// Whether from has a column of to's column k name whose kind carries to it
// (typeEquivalent(from kind, to kind)).
bool hasSourceFor(const Schema& from, const Schema& to, unsigned k) {
  for (unsigned j = 0; j < from.columnCount(); ++j) {
    if (from.getNames()[j] == to.getNames()[k] && typeEquivalent(from.getTypes()[j], to.getTypes()[k])) return true;
  }
  return false;
}

// Whether to has a column that from's column j carries to.
bool hasTargetFor(const Schema& from, unsigned j, const Schema& to) {
  for (unsigned k = 0; k < to.columnCount(); ++k) {
    if (to.getNames()[k] == from.getNames()[j] && typeEquivalent(from.getTypes()[j], to.getTypes()[k])) return true;
  }
  return false;
}

}  // namespace

ColumnAddDefault::ColumnAddDefault(std::string excluded, std::set<unsigned int>* added)
    : excluded_(std::move(excluded)), added_(added) {}

ColumnAddDefault::~ColumnAddDefault() = default;

std::string ColumnAddDefault::toString() const { return "ColumnAddDefault"; }

bool ColumnAddDefault::applies(const Schema& from, const Schema& to) {
  to_.emplace(to);
  for (unsigned i = to.headerCount(); i < to.columnCount(); ++i) {
    if (to.getNames()[i] == excluded_) continue;
    if (!hasSourceFor(from, to, i)) return true;
  }
  return false;
}

Schema ColumnAddDefault::upgradeSchemaFrom(const Schema& from) {
  from_.emplace(from);
  // If applies has not run, from is its own target, so every column finds its source and nothing
  // is added.
  const Schema& to = to_ ? *to_ : from;
  Schema upgraded = to;
  // Cleared so that a repeated call does not list a column twice; the caller's set is not cleared
  // and keeps earlier indexes.
  addedColumns_.clear();
  const unsigned headerCount = HeaderInfo::infos[from.getHeaderType()]->count;
  for (unsigned i = 0; i < to.userColumnCount(); ++i) {
    const unsigned column = i + to.headerCount();
    if (to.getNames()[column] == excluded_) continue;
    if (hasSourceFor(from, to, column)) continue;
    // With two header columns in both schemas, user column 3 is stored as position 5, while the
    // caller's set receives 3.
    addedColumns_.push_back({i + headerCount, to.getTypes()[column]});
    if (added_ != nullptr) added_->insert(i);
  }
  for (unsigned j = from.headerCount(); j < from.columnCount(); ++j) {
    if (!hasTargetFor(from, j, to)) {
      upgraded.addUserColumn(from.getNames()[j], from.getTypes()[j]);
    }
  }
  upgraded_.emplace(upgraded);
  return upgraded;
}

void ColumnAddDefault::upgradeRow(const Row& old, Row& fresh) {
  if (!from_ || !upgraded_) return;
  copyMatchingColumns(*from_, *upgraded_, old, fresh);
  for (const Added& column : addedColumns_) {
    CellValue zero;
    zero.u = 0;
    // A text cell needs a pointer that is not null. The literal lives as long as the program, so
    // nothing has to be freed.
    if (column.kind == STRING) zero.s = const_cast<char*>("");
    fresh.setValue(column.position, column.kind, zero);
  }
}

}  // namespace com::veloq::zavuvivivu::persistence
