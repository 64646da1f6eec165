// The engine's exceptions that ROZ code can see.
//
// ZavuvivivuException carries a message (what()) and the name of the ROZ
// exception type it stands for (getType(): "ParseException",
// "IllegalArgumentException", ...); it becomes an ROZ exception of that type
// when it reaches ROZ code (types/CompilerException.h adds the source
// line of a compilation error). ZavuvivivuRuntimeException is an
// empty marker thrown by a type operation the type does not support.
//
// Thread safety: immutable values once constructed.
#ifndef VQENGINE_RUNTIME_ZAVUVIVIVUEXCEPTION_H
#define VQENGINE_RUNTIME_ZAVUVIVIVUEXCEPTION_H

#include <stdexcept>
#include <string>

namespace com::veloq::zavuvivivu {

class ZavuvivivuException : public std::runtime_error {
 public:
  ZavuvivivuException(const std::string& message, const std::string& type);
  ~ZavuvivivuException() override;

  // The ROZ exception type name.
  const char* getType() const noexcept { return type_.c_str(); }

 private:
  std::string type_;
};

class ZavuvivivuRuntimeException : public std::exception {
 public:
  const char* what() const noexcept override;
};

}  // namespace com::veloq::zavuvivivu

#endif
