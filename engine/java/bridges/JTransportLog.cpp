#include "java/bridges/JTransportLog.h"

#include "connectivity/PluginHostClasses.h"

namespace com::veloq::zavuvivivu::jtransport {

std::string failureText(const std::exception& failure) {
  try {
    std::string trace = com::tarnwell::connectivity10_11_1::ConnectivityManager::javaStackTrace(failure);
    if (!trace.empty()) return trace;
  } catch (const std::exception&) {
    // The trace itself failed: the message says enough.
  }
  return failure.what();
}

}  // namespace com::veloq::zavuvivivu::jtransport
