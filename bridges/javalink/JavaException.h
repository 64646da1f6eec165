// The exceptions through which Java failures reach native code.
//
// java::JAPIException is the wrapper's own failure (attaching a thread,
// a failed lookup, a bad binding). java::JavaException is a Java exception
// turned into a native one (JAPI::transformExceptionImpl): the Java message,
// the dotted class name, the class and the Java exception object itself,
// the last two as global references that copies share.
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

  std::string message;
  std::string className;
  details::Global<details::APIs::Class> javaClass;
  details::Global<details::APIs::Object> throwable;
};

}  // namespace java

#endif
