/*
 * Defines the constructor and destructor of the exception that carries a type name, and the fixed
 * text of the marker exception.
 */
#include "runtime/ZavuvivivuException.h"

namespace com::veloq::zavuvivivu {

ZavuvivivuException::ZavuvivivuException(const std::string& message, const std::string& type)
    : std::runtime_error(message), type_(type) {}

ZavuvivivuException::~ZavuvivivuException() = default;

const char* ZavuvivivuRuntimeException::what() const noexcept {
  return "operation not supported by this type";
}

}  // namespace com::veloq::zavuvivivu
