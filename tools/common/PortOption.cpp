#include "common/PortOption.h"

#include "platform/WholeNumber.h"

namespace com::veloq::tools {

namespace {
constexpr long long kLeastPort = 1;
constexpr long long kMostPort = 65535;
}  // namespace

int portOf(const char* text) { return static_cast<int>(wholeInteger(text, kLeastPort, kMostPort).value_or(0)); }

std::string portRefusal(const char* text) {
  return std::string("Invalid port: ") + text + ": " + wholeIntegerFault(text, kLeastPort, kMostPort);
}

}  // namespace com::veloq::tools
