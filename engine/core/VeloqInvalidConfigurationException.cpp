#include "core/VeloqInvalidConfigurationException.h"

namespace com::veloq::zavuvivivu {

VeloqInvalidConfigurationException::VeloqInvalidConfigurationException(
    const std::string& message, const java::details::Global<java::details::APIs::Class>& javaClass,
    const java::details::Local<java::details::APIs::Object>& throwable)
    : JavaException(message, message, kJavaClassName, javaClass, throwable) {}

VeloqInvalidConfigurationException::~VeloqInvalidConfigurationException() = default;

}  // namespace com::veloq::zavuvivivu
