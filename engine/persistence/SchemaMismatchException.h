// SchemaMismatchException: a table was opened with a schema that differs from
// the existing store table's, and no upgrader could reconcile them. The
// message names the schema asked for.
//
// Thread safety: immutable once constructed.
#ifndef VQENGINE_PERSISTENCE_SCHEMAMISMATCHEXCEPTION_H
#define VQENGINE_PERSISTENCE_SCHEMAMISMATCHEXCEPTION_H

#include "runtime/PersistenceException.h"

namespace com::veloq::zavuvivivu::persistence {

class SchemaMismatchException : public PersistenceException {
 public:
  SchemaMismatchException(const Schema& wanted, const Schema& existing);
  ~SchemaMismatchException() override;
};

}  // namespace com::veloq::zavuvivivu::persistence

#endif
