// ColumnAddDefault: the upgrader that brings a stored table up to a schema
// that has gained columns: every column of the wanted schema that the
// stored table lacks is added, each stored row getting the column's zero
// cell (0, 0.0, false, empty text or null reference) as its value. Event
// types use it when their definition gained fields since their rows were
// written.
//
//   std::set<unsigned int> added;
//   ColumnAddDefault addDefault("+", &added);
//   auto table = PersistInterface::singleton->openTable<ObjectHeader>(schema, {&addDefault}, false);
//   // added: the user-column positions of the value columns it added
//
// It applies only when the wanted schema keeps every stored column, by
// name, in the same order and with a compatible kind; otherwise it leaves
// the table alone (and the store reports the mismatch). Columns whose names
// begin with the prefix are the table's own bookkeeping columns: they are
// added like the others but not recorded, so the recorded positions name
// value columns only.
//
// Thread safety: called under "Persistence::dbMutex"; the recorded set is
// the caller's and is written only during upgrade().
#ifndef VQENGINE_PERSISTENCE_COLUMNADDDEFAULT_H
#define VQENGINE_PERSISTENCE_COLUMNADDDEFAULT_H

#include <set>
#include <string>

#include "persistence/Upgrader.h"

namespace com::veloq::zavuvivivu::persistence {

class ColumnAddDefault : public Upgrader {
 public:
  // added (not owned, may be null) receives the position among the user
  // columns of each value column added.
  ColumnAddDefault(std::string prefix, std::set<unsigned int>* added);
  ~ColumnAddDefault() override;

  // "ColumnAddDefault".
  const char* getName() const override;
  void upgrade(TableInterface& table, const Schema& wanted) override;

 private:
  std::string prefix_;
  std::set<unsigned int>* added_;
};

}  // namespace com::veloq::zavuvivivu::persistence

#endif
