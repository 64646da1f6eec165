/*
 * Runs nm on a library and collects the last word of each output line into a set.
 */
#include "ExportedSymbols.h"

#include <cstdio>
#include <stdexcept>

namespace com::veloq::zavuvivivu::testsupport {

std::set<std::string> exportedSymbols(const std::string& library) {
  std::fflush(nullptr);
  std::FILE* nm = popen(("nm -D --defined-only " + library).c_str(), "r");
  if (nm == nullptr) throw std::runtime_error("nm cannot be run");
  std::set<std::string> symbols;
  char line[512];
  while (std::fgets(line, sizeof line, nm) != nullptr) {
    std::string text(line);
    // Takes what follows the last space, without the newline: for "00a0 T run\n" the space is at 6
    // and the last kept character at 9, so substr(7, 3) gives "run".
    symbols.insert(text.substr(text.rfind(' ') + 1, text.find_last_not_of("\n") - text.rfind(' ')));
  }
  if (pclose(nm) != 0) throw std::runtime_error("nm cannot read " + library);
  return symbols;
}

}  // namespace com::veloq::zavuvivivu::testsupport
