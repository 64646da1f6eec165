// Checks on value references.
#include "sqlite/ValueRef.h"

#include <stdexcept>

namespace com::veloq::SQLite {

const StringRef& StringRef::nonNull() const {
  if (text == nullptr) throw std::runtime_error("Unexpected null value in database");
  return *this;
}

}  // namespace com::veloq::SQLite
