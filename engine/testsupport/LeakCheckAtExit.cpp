/*
 * Prepares a child's environment for the leak check and extracts the report from its output.
 */
#include "testsupport/LeakCheckAtExit.h"

namespace com::veloq::zavuvivivu::testsupport {

std::vector<std::string> leakCheckAtExit(std::vector<std::string> more) {
#if defined(__SANITIZE_ADDRESS__)
  more.insert(more.begin(), "VQ_LEAK_CHECK_AT_EXIT=1");
#endif
  return more;
}

std::string leakReport(const std::vector<std::string>& lines) {
  std::string report;
  // Stays true once set: if the second of three lines matches, the last two are returned.
  bool in = false;
  for (const std::string& line : lines) {
    in = in || line.find("ERROR: LeakSanitizer") != std::string::npos;
    if (in) report += line + "\n";
  }
  return report;
}

}  // namespace com::veloq::zavuvivivu::testsupport
