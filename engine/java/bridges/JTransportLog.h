// JTransportLog: where the bridges and their queues log. Their DEBUG lines
// ("corjms. ...") go to the Java transports' logger
// (JZavuvivivuTransport::logAt); the lines said to go to the engine log use
// engineLog. A failure's text for a log line is its Java stack trace when it
// is a Java exception, else its message.
//
//   JZavuvivivuTransport::logAt(LoggingService::DEBUG, "corjms.EventQueueBase::stop for %p", queue);
//   engineLog(LoggingService::ERROR, "... %s", failureText(e).c_str());
//
// Thread safety: safe from any thread (a Java stack trace is read on the
// calling thread, attaching it when needed).
#ifndef VQENGINE_JAVA_JTRANSPORTLOG_H
#define VQENGINE_JAVA_JTRANSPORTLOG_H

#include <exception>
#include <string>

#include "java/bridges/JZavuvivivuTransport.h"
#include "logging/LoggingService.h"
#include "runtime/EngineLogger.h"

namespace com::veloq::zavuvivivu::jtransport {

// The Java stack trace of a Java failure, the failure's own text otherwise
// (also when the trace cannot be had).
std::string failureText(const std::exception& failure);

}  // namespace com::veloq::zavuvivivu::jtransport

#endif
