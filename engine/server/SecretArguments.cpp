#include "server/SecretArguments.h"

#include "config/SecretMask.h"

namespace com::veloq::zavuvivivu {

std::string maskSecretArgument(std::string_view argument) { return maskedArgument(argument, kMaskedValue); }

std::string maskSecretArguments(int argc, const char* const* argv) {
  std::string joined;
  for (int i = 0; i < argc; ++i) {
    if (i > 0) joined += ' ';
    joined += maskSecretArgument(argv[i] == nullptr ? "" : argv[i]);
  }
  return joined;
}

std::string maskSecretArguments(const std::vector<std::string>& options) {
  std::string joined;
  for (size_t i = 0; i < options.size(); ++i) {
    if (i > 0) joined += ' ';
    joined += maskSecretArgument(options[i]);
  }
  return joined;
}

}  // namespace com::veloq::zavuvivivu
