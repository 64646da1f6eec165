// CompilerException: how the compiler and the code generators report a
// failure that ends a compilation phase: a ZavuvivivuException (message and
// ROZ exception type name) with the source line of the failure, -1 when none
// is known. The phase that catches it turns it into a problem at that line.
// CheckEnded: the end of a check whose error is reported already.
//
// Thread safety: an immutable value once constructed.
#ifndef VQENGINE_TYPES_COMPILEREXCEPTION_H
#define VQENGINE_TYPES_COMPILEREXCEPTION_H

#include <stdexcept>
#include <string>

#include "runtime/ZavuvivivuException.h"

namespace com::veloq::zavuvivivu {

class CompilerException : public ZavuvivivuException {
 public:
  CompilerException(int line, const std::string& message, const std::string& type);
  // Line -1.
  CompilerException(const std::string& message, const std::string& type);
  ~CompilerException() override;

  // The source line where the error was found, -1 when none is known.
  int getLine() const noexcept { return line_; }

 private:
  int line_;
};

// What the semantic check throws once it has reported the error that ends
// it at its own line (a plug-in that cannot be loaded: the rest of the file
// would only fail on what the import did not bind). The phase that catches
// it adds no problem of its own.
class CheckEnded : public std::runtime_error {
 public:
  CheckEnded() : std::runtime_error("the check ended at its reported error") {}
};

}  // namespace com::veloq::zavuvivivu

#endif
