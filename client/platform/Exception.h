// The base class of every exception the libraries throw.
//
// Code that catches com::veloq::Exception catches all of the system's own
// exceptions; code that catches std::exception still sees the message through
// what(). An Exception owns a copy of its message, so the text given at
// construction need not outlive it.
//
// Thread safety: an Exception is an immutable value once constructed.
#ifndef VQCLIENT_PLATFORM_EXCEPTION_H
#define VQCLIENT_PLATFORM_EXCEPTION_H

#include <exception>
#include <string>

namespace com::veloq {

class Exception : public std::exception {
 public:
  // A null text gives an empty message.
  explicit Exception(const char* message);
  explicit Exception(std::string message);

  Exception(const Exception&) = default;
  Exception& operator=(const Exception&) = default;
  ~Exception() override;

  // The message; valid for the life of this object.
  const char* what() const noexcept override;

 private:
  std::string message_;
};

}  // namespace com::veloq

#endif
