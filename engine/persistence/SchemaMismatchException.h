// SchemaMismatchException: a stored table's columns differ from the schema
// it was opened with. It carries the expected schema, the stored (actual)
// one, the reason and the stored table (through which the store's front
// reads the old rows when it upgrades them). The message is the reason for
// the expected schema.
//
// Thread safety: immutable once constructed.
#ifndef VQENGINE_PERSISTENCE_SCHEMAMISMATCHEXCEPTION_H
#define VQENGINE_PERSISTENCE_SCHEMAMISMATCHEXCEPTION_H

#include <memory>
#include <string>

#include "runtime/PersistenceException.h"
#include "runtime/Schema.h"

namespace com::veloq::zavuvivivu::persistence {

class TableInterface;

class SchemaMismatchException : public PersistenceException {
 public:
  SchemaMismatchException(const Schema& expected, const Schema& actual, const std::string& reason,
                          std::shared_ptr<TableInterface> table);
  ~SchemaMismatchException() override;

  const Schema& getExpected() const { return expected_; }
  const Schema& getActual() const { return actual_; }
  const std::string& getReason() const { return reason_; }
  // The stored table (may be null).
  const std::shared_ptr<TableInterface>& getTable() const { return table_; }

 private:
  Schema expected_;
  Schema actual_;
  std::string reason_;
  std::shared_ptr<TableInterface> table_;
};

}  // namespace com::veloq::zavuvivivu::persistence

#endif
