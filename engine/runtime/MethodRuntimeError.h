// MethodRuntimeError: the failure of a built-in method or a container
// operation that ROZ code sees as an ROZ exception.
//
// It carries the message (what()) and the name of the ROZ exception type it
// stands for (getType(): "IndexOutOfBoundsException", "ArithmeticException",
// "ParseException", "MemoryAllocationException", ...). The interpreter and
// the native runner catch it and raise an ROZ exception of that type with
// that message in the running monitor instance.
//
//   throw MethodRuntimeError("Out of bounds index passed to sequence remove method",
//                            "IndexOutOfBoundsException");
//
// Thread safety: an immutable value once constructed.
#ifndef VQENGINE_RUNTIME_METHODRUNTIMEERROR_H
#define VQENGINE_RUNTIME_METHODRUNTIMEERROR_H

#include <exception>
#include <string>

namespace com::veloq::zavuvivivu {

class MethodRuntimeError : public std::exception {
 public:
  // Copies both texts.
  MethodRuntimeError(const std::string& message, const std::string& type);
  ~MethodRuntimeError() override;

  const char* what() const noexcept override { return message_.c_str(); }
  // The ROZ exception type name.
  const char* getType() const noexcept { return type_.c_str(); }

 private:
  std::string message_;
  std::string type_;
};

}  // namespace com::veloq::zavuvivivu

#endif
