#include "message/SerialisationTypeError.h"

namespace com::veloq::transport {

namespace {

std::string withSuffix(const char* text) {
  return text == nullptr ? std::string("Type mismatch") : std::string(text) + ": Type mismatch";
}

}  // namespace

SerialisationTypeError::SerialisationTypeError(const char* text) : Exception(withSuffix(text)) {}

SerialisationTypeError::SerialisationTypeError(const std::string& text) : Exception(withSuffix(text.c_str())) {}

}  // namespace com::veloq::transport
