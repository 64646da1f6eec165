#include "persistence/SchemaMismatchException.h"

#include <utility>

#include "runtime/TableInterface.h"

namespace com::veloq::zavuvivivu::persistence {

SchemaMismatchException::SchemaMismatchException(const Schema& expected, const Schema& actual,
                                                 const std::string& reason, std::shared_ptr<TableInterface> table)
    : PersistenceException(expected, reason),
      expected_(expected),
      actual_(actual),
      reason_(reason),
      table_(std::move(table)) {}

SchemaMismatchException::~SchemaMismatchException() = default;

}  // namespace com::veloq::zavuvivivu::persistence
