// The library's side of EngineException (declared with the public client
// interface): the failed injection's exception that carries warnings, and the
// warnings arrays.
//
// Thread safety: values and free functions; distinct objects may be used on
// distinct threads.
#ifndef VQCLIENT_ENGINECLIENT_ENGINEEXCEPTION_H
#define VQCLIENT_ENGINECLIENT_ENGINEEXCEPTION_H

#include <string>

#include "vqengineclient/EngineException.h"
#include "vqtl/Vector.h"

namespace com::veloq {

namespace engine {

// The exception of a failed injection that also produced warnings.
class EngineExceptionWarnings : public EngineException {
 public:
  explicit EngineExceptionWarnings(const char* message) : EngineException(message) {}

  // Frees the present warnings and installs a copy of warnings, in order; an
  // empty vector gives an array holding only the terminating null.
  void setWarnings(const vqtl::Vector<std::string>& warnings);
};

// A new warnings array with copies of the texts in order, for the caller to
// free with deleteWarnings; an empty vector gives only the terminator.
char** createWarnings(const vqtl::Vector<std::string>& warnings);

// Frees every text of the array and the array; null is ignored.
void deleteWarnings(char** warnings);

}  // namespace engine

}  // namespace com::veloq

#endif
