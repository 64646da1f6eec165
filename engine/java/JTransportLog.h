// JTransportLog: where the Java transports' engine side logs. DEBUG lines
// ("corjms. ...") go to the Java transports' category "veloq.jms"; lines
// said to go to the engine log use engineLog (runtime/EngineLogger.h).
//
//   jtransportDebug("corjms.EventQueueBase::stop for %p", queue);
//   engineLog(LoggingService::ERROR, "... %s", javaFailureText(japi, e).c_str());
//
// Thread safety: safe from any thread.
#ifndef VQENGINE_JAVA_JTRANSPORTLOG_H
#define VQENGINE_JAVA_JTRANSPORTLOG_H

#include <exception>
#include <string>

#include "core/CategoryLogger.h"
#include "logging/CustomLogger.h"
#include "runtime/EngineLogger.h"

namespace java {
class JavaException;
namespace details {
class JAPI;
}
}  // namespace java

namespace com::veloq::zavuvivivu::jtransport {

template <typename... Args>
void jtransportDebug(const char* format, const Args&... args) {
  logging::CustomLogger* log = categoryLogger("veloq.jms");
  if (log != nullptr) log->callLogger(logging::LoggingService::DEBUG, format, args...);
}

// The Java stack trace of a Java failure as text; the failure's own text
// when the trace cannot be had.
std::string javaFailureText(const java::details::JAPI& japi, const java::JavaException& failure);
// javaFailureText for a Java failure, what() for any other.
std::string failureText(const java::details::JAPI& japi, const std::exception& failure);

}  // namespace com::veloq::zavuvivivu::jtransport

#endif
