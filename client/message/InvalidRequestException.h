// InvalidRequestException: a control-connection request that carries fewer
// arguments than its handler needs.
//
// Thread safety: immutable once built.
#ifndef VQCLIENT_MESSAGE_INVALIDREQUESTEXCEPTION_H
#define VQCLIENT_MESSAGE_INVALIDREQUESTEXCEPTION_H

#include <string>

#include "message/SerialisationTypeError.h"

namespace com::veloq::transport {

class InvalidRequestException : public SerialisationTypeError {
 public:
  InvalidRequestException(int expected, int got) : SerialisationTypeError(generateError(expected, got)) {}

  // "Invalid request; expected at least <expected> arguments but got <got>".
  static std::string generateError(int expected, int got) {
    return "Invalid request; expected at least " + std::to_string(expected) + " arguments but got " +
           std::to_string(got);
  }
};

}  // namespace com::veloq::transport

#endif
