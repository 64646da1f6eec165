// The base class of every exception the libraries throw.
#include "platform/Exception.h"

#include <utility>

namespace com::veloq {

Exception::Exception(const char* message) : message_(message != nullptr ? message : "") {}

Exception::Exception(std::string message) : message_(std::move(message)) {}

Exception::~Exception() = default;

const char* Exception::what() const noexcept { return message_.c_str(); }

}  // namespace com::veloq
