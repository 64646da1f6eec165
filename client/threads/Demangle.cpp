/*
 * Asks the C++ runtime for a readable type name and falls back to the raw one.
 */
#include "threads/Demangle.h"

#include <cxxabi.h>

#include <cstdlib>

namespace com::veloq {

std::string demangle(const std::type_info& t) {
  const char* raw = t.name();
  int status = 0;
  char* readable = abi::__cxa_demangle(raw, nullptr, nullptr, &status);
  if (status != 0 || readable == nullptr) {
    std::free(readable);
    return std::string(raw[0] == '*' ? raw + 1 : raw);
  }
  std::string name(readable);
  // __cxa_demangle allocated this with malloc; name already holds its own copy.
  std::free(readable);
  return name;
}

}  // namespace com::veloq
