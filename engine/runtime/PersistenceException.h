// PersistenceException: the error of the persistence layer.
//
// A ZavuvivivuException of type "PersistenceException" whose message names
// the row or schema concerned (makeMessage):
//   no schema:               the text
//   schema and a non-empty row: text " (for row in " row text ")"
//   schema and an empty row:    text " (for schema " schema text ")"
//
// Thread safety: immutable once constructed.
#ifndef VQENGINE_RUNTIME_PERSISTENCEEXCEPTION_H
#define VQENGINE_RUNTIME_PERSISTENCEEXCEPTION_H

#include <memory>
#include <string>

#include "runtime/TypedValues.h"
#include "runtime/ZavuvivivuException.h"

namespace com::veloq::zavuvivivu::persistence {

class Schema;
class ObjectHeader;
template <typename Header>
class Table;

class PersistenceException : public ZavuvivivuException {
 public:
  explicit PersistenceException(const std::string& text);
  PersistenceException(const Schema& schema, const std::string& text);
  PersistenceException(const Table<ObjectHeader>& table, const TypedValuesImpl<8, 1>& row, const std::string& text);
  ~PersistenceException() override;

  static std::string makeMessage(const std::string& text, const TypedValuesImpl<8, 1>& row, const Schema* schema);
};

}  // namespace com::veloq::zavuvivivu::persistence

#endif
