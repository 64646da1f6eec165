// StreamException: a request or response body stream that failed before
// its end ("Serious I/O error" when the underlying stream lost its
// integrity, "I/O error" otherwise, or a more specific text). The HTTP
// transport answers such a request with 400.
//
// Thread safety: an immutable value.
#ifndef VQ_WEBGATE_STREAMEXCEPTION_H
#define VQ_WEBGATE_STREAMEXCEPTION_H

#include <string>

#include "platform/Exception.h"

namespace com::veloq {

class StreamException : public Exception {
 public:
  explicit StreamException(std::string message) : Exception(std::move(message)) {}
};

}  // namespace com::veloq

#endif
