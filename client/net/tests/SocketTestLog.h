// Helpers of the socket tests over the captured process log.
#ifndef VQCLIENT_NET_TESTS_SOCKETTESTLOG_H
#define VQCLIENT_NET_TESTS_SOCKETTESTLOG_H

#include <string>

#include "../../threads/tests/ProcessLogCapture.h"

namespace com::veloq::testing {

inline bool anyLineStartsWith(const CapturingLogger& log, const std::string& prefix) {
  for (const std::string& line : log.lines())
    if (line.rfind(prefix, 0) == 0) return true;
  return false;
}

}  // namespace com::veloq::testing

#endif
