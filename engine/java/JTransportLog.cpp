#include "java/JTransportLog.h"

#include "javalink/JAPI.h"
#include "javalink/JavaException.h"

namespace com::veloq::zavuvivivu::jtransport {

std::string javaFailureText(const java::details::JAPI& japi, const java::JavaException& failure) {
  try {
    if (japi.env() == nullptr || failure.throwable.isNull()) return failure.what();
    return failure.getStackTrace(japi).getString();
  } catch (const std::exception&) {
    return failure.what();
  }
}

std::string failureText(const java::details::JAPI& japi, const std::exception& failure) {
  if (const auto* java = dynamic_cast<const java::JavaException*>(&failure)) return javaFailureText(japi, *java);
  return failure.what();
}

}  // namespace com::veloq::zavuvivivu::jtransport
