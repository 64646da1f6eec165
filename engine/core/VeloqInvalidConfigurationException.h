// VeloqInvalidConfigurationException: a Java
// com.veloq.exceptions.InvalidConfigurationException that reached native
// code, so that callers tell a configuration error from other Java failures.
// Its what() is the Java exception's message alone. Java support registers
// ZIvo::throwVeloqInvalidConfigurationException for the Java class in
// JAPI::userExceptions, which makes the wrapper throw this.
//
// Thread safety: as java::JavaException.
#ifndef VQENGINE_CORE_VELOQINVALIDCONFIGURATIONEXCEPTION_H
#define VQENGINE_CORE_VELOQINVALIDCONFIGURATIONEXCEPTION_H

#include <string>

#include "javalink/JavaException.h"

namespace com::veloq::zavuvivivu {

class VeloqInvalidConfigurationException : public java::JavaException {
 public:
  static constexpr const char* kJavaClassName = "com.veloq.exceptions.InvalidConfigurationException";

  VeloqInvalidConfigurationException(const std::string& message,
                                     const java::details::Global<java::details::APIs::Class>& javaClass,
                                     const java::details::Local<java::details::APIs::Object>& throwable);
  ~VeloqInvalidConfigurationException() override;
};

}  // namespace com::veloq::zavuvivivu

#endif
