/*
 * Both constructors end in the one that sets line_; the one without a line delegates to it with
 * -1.
 */
#include "types/CompilerException.h"

namespace com::veloq::zavuvivivu {

CompilerException::CompilerException(int line, const std::string& message, const std::string& type)
    : ZavuvivivuException(message, type), line_(line) {}

CompilerException::CompilerException(const std::string& message, const std::string& type)
    : CompilerException(-1, message, type) {}

CompilerException::~CompilerException() = default;

}  // namespace com::veloq::zavuvivivu
