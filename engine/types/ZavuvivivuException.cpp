/*
 * Carries an error's message in std::runtime_error with its type name beside it; the compiler
 * variant adds a line number, and the runtime variant answers what() with one fixed text.
 */
#include "types/ZavuvivivuException.h"

namespace com::veloq::zavuvivivu {

ZavuvivivuException::ZavuvivivuException(const std::string& message, const std::string& type)
    : std::runtime_error(message), type_(type) {}

ZavuvivivuException::~ZavuvivivuException() = default;

CompilerException::CompilerException(int line, const std::string& message, const std::string& type)
    : ZavuvivivuException(message, type), line_(line) {}

// An error without a known line stores -1.
CompilerException::CompilerException(const std::string& message, const std::string& type)
    : CompilerException(-1, message, type) {}

CompilerException::~CompilerException() = default;

const char* ZavuvivivuRuntimeException::what() const noexcept {
  return "operation not supported by this type";
}

}  // namespace com::veloq::zavuvivivu
