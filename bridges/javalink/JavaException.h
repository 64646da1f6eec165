// The exceptions through which Java failures reach native code.
//
// java::JAPIException is the wrapper's own failure (attaching a thread,
// a failed lookup, a bad binding). java::JavaException is a Java exception
// turned into a native one (JAPI::transformExceptionImpl): the Java message,
// the dotted class name, the class and the Java exception object itself,
// the last two as global references that copies share.
// java::NullPointerException is a native failure that a native method raises
// in Java as a java.lang.NullPointerException (createException).
//
// Thread safety: immutable once made; dropping one on another thread deletes
// its references there (attaching that thread briefly if needed).
#ifndef VQ_JAVALINK_JAVAEXCEPTION_H
#define VQ_JAVALINK_JAVAEXCEPTION_H

#include <exception>
#include <string>

#include "javalink/JavaReferences.h"

namespace java {

class VQ_JAVALINK_API JAPIException : public std::exception {
 public:
  explicit JAPIException(const std::string& text) : text(text) {}
  explicit JAPIException(const char* text) : text(text) {}
  ~JAPIException() override;
  const char* what() const noexcept override { return text.c_str(); }

 protected:
  std::string text;
};

class VQ_JAVALINK_API JavaException : public JAPIException {
 public:
  // A message alone: no class, no object.
  explicit JavaException(const std::string& message);
  // The exception's class and object as the failed call left them; the text
  // is className + ": " + message.
  JavaException(const std::string& message, const std::string& className,
                const details::Local<details::APIs::Class>& javaClass,
                const details::Local<details::APIs::Object>& throwable);
  ~JavaException() override;

  // The Java stack trace of the exception object, as Throwable's
  // printStackTrace writes it. Without an object: JAPIException "Trying to
  // bind method to null instance"; a Java failure raises its mirror.
  details::Local<details::APIs::String> getStackTrace(const details::JAPI& japi) const;

  std::string message;
  std::string className;
  details::Global<details::APIs::Class> javaClass;
  details::Global<details::APIs::Object> throwable;
};

// A failure that reaches the Java caller of a native method as a
// java.lang.NullPointerException with its message.
class VQ_JAVALINK_API NullPointerException : public JavaException {
 public:
  explicit NullPointerException(const std::string& message);
  ~NullPointerException() override;
};

// Inside a catch block of a native method: raises the exception being
// handled in Java, for the method's caller to receive when the native
// returns. A JavaException holding a Java exception object rethrows that
// object; one naming a Java class (NullPointerException) is thrown as that
// class with its message; any other std::exception as a
// java.lang.RuntimeException with its text; anything else as one with
// "Unknown exception occurred". Never throws.
VQ_JAVALINK_API void createException(JNIEnv* env) noexcept;

}  // namespace java

#endif
