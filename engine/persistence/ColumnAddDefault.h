// ColumnAddDefault: the upgrader that brings a stored table up to a schema
// that has gained columns: every user column of the target that the stored
// table lacks is added, each stored row getting the column's zero cell (the
// empty text for a String column; 0, 0.0, false, reference 0, the decimal
// zero otherwise). Event types use it when their definition gained fields
// since their rows were written.
//
//   std::set<unsigned int> added;
//   ColumnAddDefault addDefault("+", &added);
//   auto table = PersistInterface::singleton->openTable<ObjectHeader>(schema, {&addDefault}, true);
//   // added: the user-column index of every column the upgrade added
//
// A target column named exactly the excluded name is never added. Stored
// columns the target no longer has are carried to the end of the upgraded
// schema, so that the open still fails unless another upgrader removes them.
//
// Thread safety: called under "Persistence::dbMutex"; the set is the
// caller's and is written only in upgradeSchemaFrom.
#ifndef VQENGINE_PERSISTENCE_COLUMNADDDEFAULT_H
#define VQENGINE_PERSISTENCE_COLUMNADDDEFAULT_H

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "persistence/Upgrader.h"
#include "runtime/Schema.h"

namespace com::veloq::zavuvivivu::persistence {

class ColumnAddDefault : public Upgrader {
 public:
  // added (not owned, may be null) receives the user-column index of each
  // column added.
  ColumnAddDefault(std::string excluded, std::set<unsigned int>* added);
  ~ColumnAddDefault() override;

  // Some target user column (not the excluded name) has no compatible
  // column of its name in from; remembers to.
  bool applies(const Schema& from, const Schema& to) override;
  Schema upgradeSchemaFrom(const Schema& from) override;
  void upgradeRow(const Row& old, Row& fresh) override;
  // "ColumnAddDefault".
  std::string toString() const override;

 private:
  struct Added {
    unsigned position;  // among all columns
    TypeDisc kind;
  };

  std::string excluded_;
  std::set<unsigned int>* added_;
  std::optional<Schema> to_;
  std::optional<Schema> from_;
  std::optional<Schema> upgraded_;
  std::vector<Added> addedColumns_;
};

}  // namespace com::veloq::zavuvivivu::persistence

#endif
