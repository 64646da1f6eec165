// SQLiteTable: one table of the SQLite store, reached through its prepared
// statements.
//
// Inactive at construction: it reads as empty, counts 0 rows and must not
// be written. activate() prepares its insert, which needs the table to
// exist; the other four statements (delete by key, select by key, select
// all, count) are prepared at their first use, so that a commit that only
// writes rows into thousands of tables prepares one statement for each.
// Again on an active table, activate() drops them all and prepares the
// insert anew. Every write is a reset,
// the binding of every column and one step; the key's ON CONFLICT REPLACE
// makes an insert replace the row of the same key.
//
// Thread safety: none of its own; callers hold "Persistence::dbMutex".
#ifndef VQENGINE_PERSISTENCE_SQLITETABLE_H
#define VQENGINE_PERSISTENCE_SQLITETABLE_H

#include <memory>
#include <string>

#include "runtime/TableInterface.h"
#include "runtime/Schema.h"
#include "sqlite/Database.h"
#include "sqlite/Statement.h"

namespace com::veloq::zavuvivivu::persistence {

class SQLiteTable : public TableInterface {
 public:
  // The table shares the connection: it stays open (with its transaction)
  // until the database and its last table are gone.
  SQLiteTable(const SQLite::Database& connection, const Schema& schema);
  ~SQLiteTable() override;

  RowIterator* queryAll() const override;
  RowIterator* queryByKey(const TypedValuesImpl<2, 2>& key) override;
  void updateRow(TypedValuesImpl<8, 3>&& row) override;
  void removeRow(TypedValuesImpl<2, 2>&& key) override;
  void activate() override;
  int64_t countRows() override;

  const Schema& getSchema() const { return schema_; }
  bool isActive() const { return statements_ != nullptr; }

 private:
  // The prepared statements of an active table, each made at its first use
  // (the insert by activate).
  struct Statements {
    std::unique_ptr<SQLite::Statement> insert;
    std::unique_ptr<SQLite::Statement> deleteByKey;
    std::unique_ptr<SQLite::Statement> selectByKey;
    std::unique_ptr<SQLite::Statement> selectAll;
    std::unique_ptr<SQLite::Statement> count;
  };

  // The statement of slot, prepared from sql(schema) when it is not yet.
  const SQLite::Statement& prepared(std::unique_ptr<SQLite::Statement>& slot,
                                    std::string (*sql)(const Schema&)) const;

  // Binds the key cells to statement's first parameters.
  void bindKey(const TypedValuesImpl<2, 2>& key, const SQLite::Statement& statement) const;
  // Throws PersistenceException for a write to an inactive table.
  void requireActive() const;

  SQLite::Database connection_;
  Schema schema_;
  std::unique_ptr<Statements> statements_;
};

}  // namespace com::veloq::zavuvivivu::persistence

#endif
