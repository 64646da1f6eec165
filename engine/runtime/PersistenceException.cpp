/*
 * Builds the message before the base class is constructed, which is why makeMessage is static and
 * needs no object. The constructor taking only a text passes it on unchanged.
 */
#include "runtime/PersistenceException.h"

#include "runtime/ObjectHeader.h"
#include "runtime/Schema.h"
#include "runtime/Table.h"

namespace com::veloq::zavuvivivu::persistence {

PersistenceException::PersistenceException(const std::string& text)
    : ZavuvivivuException(text, "PersistenceException") {}

PersistenceException::PersistenceException(const Schema& schema, const std::string& text)
    : ZavuvivivuException(makeMessage(text, TypedValuesImpl<8, 1>(), &schema), "PersistenceException") {}

PersistenceException::PersistenceException(const Table<ObjectHeader>& table, const TypedValuesImpl<8, 1>& row,
                                           const std::string& text)
    : ZavuvivivuException(makeMessage(text, row, &table.getSchema()), "PersistenceException") {}

PersistenceException::~PersistenceException() = default;

std::string PersistenceException::makeMessage(const std::string& text, const TypedValuesImpl<8, 1>& row,
                                              const Schema* schema) {
  // Tested first because both forms below need the schema, one to print the row and the other to
  // print itself.
  if (schema == nullptr) return text;
  // A row without cells falls through: text "bad" and schema text "S" give "bad (for schema S)".
  if (row.size() != 0) return text + " (for row in " + row.toString(schema) + ")";
  return text + " (for schema " + schema->toString() + ")";
}

}  // namespace com::veloq::zavuvivivu::persistence
