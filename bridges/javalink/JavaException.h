// The exceptions through which Java failures reach native code.
//
// java::JAPIException is the wrapper's own failure (attaching a thread,
// a failed lookup, a bad binding). java::JavaException is a Java exception
// turned into a native one (JAPI::transformExceptionImpl): the Java message,
// the dotted class name, the class and the Java exception object itself,
// the last two as global references that copies share. The mirrors
// (java::NullPointerException, java::IOException, ...) stand for common Java
// exceptions and their subclasses; each names its Java class and holds the
// cached class. createException turns a native failure back into a pending
// Java exception for a native method's Java caller.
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
  // A message alone: no class, no object; the text is the message.
  explicit JavaException(const std::string& message);
  // The class only; the text is className + ": " + message.
  JavaException(const std::string& message, const std::string& className,
                const details::Global<details::APIs::Class>& javaClass);
  // The exception's class and object as the failed call left them; the text
  // is className + ": " + message.
  JavaException(const std::string& message, const std::string& className,
                const details::Local<details::APIs::Class>& javaClass,
                const details::Local<details::APIs::Object>& throwable);
  // A text of the subclass's own choosing.
  JavaException(const std::string& text, const std::string& message, const std::string& className,
                const details::Global<details::APIs::Class>& javaClass,
                const details::Local<details::APIs::Object>& throwable);
  ~JavaException() override;

  // The Java stack trace of the exception object, as Throwable's
  // printStackTrace writes it, with every line separator a line feed;
  // "<null Throwable>" without an object. A Java failure raises its mirror.
  details::Local<details::APIs::String> getStackTrace(const details::JAPI& api) const;

  std::string message;
  std::string className;
  details::Global<details::APIs::Class> javaClass;
  details::Global<details::APIs::Object> throwable;
};

// The mirrors: (message, the Java exception, null for none).
#define VQ_JAVALINK_MIRROR(Name)                                                                  \
  class VQ_JAVALINK_API Name : public JavaException {                                             \
   public:                                                                                        \
    Name(const std::string& message, const details::Local<details::APIs::Object>& throwable);    \
    ~Name() override;                                                                             \
  };
VQ_JAVALINK_MIRROR(IndexOutOfBoundsException)
VQ_JAVALINK_MIRROR(InterruptedException)
VQ_JAVALINK_MIRROR(NoClassDefFoundError)
VQ_JAVALINK_MIRROR(IllegalArgumentException)
VQ_JAVALINK_MIRROR(IOException)
#undef VQ_JAVALINK_MIRROR

class VQ_JAVALINK_API NullPointerException : public JavaException {
 public:
  NullPointerException(const std::string& message, const details::Local<details::APIs::Object>& throwable);
  // A native failure without a Java object ("Null string").
  explicit NullPointerException(const std::string& message);
  ~NullPointerException() override;
};

namespace details {

// Inside a catch block of a native method: raises the exception being
// handled in Java, for the method's caller to receive when the native
// returns. A Java object thrown as a Local or Global is thrown when it is a
// Throwable; a JavaException rethrows its Java object, else is raised as its
// class (or the class its name finds) with its message; any other
// std::exception, and a class name that cannot be found, as a
// java.lang.RuntimeException with what(). Anything else becomes a
// RuntimeException "Unknown exception occurred": an exception must never
// unwind through the virtual machine's frames. Never throws.
VQ_JAVALINK_API void createException(const JAPI& api) noexcept;

}  // namespace details

}  // namespace java

#endif
