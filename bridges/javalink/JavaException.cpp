// The wrapper's exceptions (see JavaException.h).
#include "javalink/JavaException.h"

namespace java {

JAPIException::~JAPIException() = default;

JavaException::JavaException(const std::string& message) : JAPIException(message), message(message) {}

JavaException::JavaException(const std::string& message, const std::string& className,
                             const details::Local<details::APIs::Class>& javaClass,
                             const details::Local<details::APIs::Object>& throwable)
    : JAPIException(className + ": " + message), message(message), className(className), javaClass(javaClass),
      throwable(throwable) {}

JavaException::~JavaException() = default;

}  // namespace java
