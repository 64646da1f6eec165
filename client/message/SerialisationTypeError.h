// SerialisationTypeError: a request value of the wrong type, or malformed
// request bytes. Its text is the specific text followed by ": Type
// mismatch", or "Type mismatch" alone when built without one.
//
// Thread safety: immutable once built.
#ifndef VQCLIENT_MESSAGE_SERIALISATIONTYPEERROR_H
#define VQCLIENT_MESSAGE_SERIALISATIONTYPEERROR_H

#include <string>

#include "platform/Exception.h"

namespace com::veloq::transport {

class SerialisationTypeError : public Exception {
 public:
  // null: "Type mismatch".
  explicit SerialisationTypeError(const char* text);
  explicit SerialisationTypeError(const std::string& text);
};

}  // namespace com::veloq::transport

#endif
