#include "server/SecretArguments.h"

#include "config/SecretMask.h"

namespace com::veloq::zavuvivivu {

std::string maskSecretArgument(std::string_view argument) {
  std::string_view property = argument;
  if (property.substr(0, 2) == "-J") property.remove_prefix(2);
  if (property.substr(0, 2) != "-D") return std::string(argument);
  size_t equals = property.find('=');
  if (equals == std::string_view::npos || !isSecretName(property.substr(2, equals - 2))) {
    return std::string(argument);
  }
  size_t valueStart = static_cast<size_t>(property.data() - argument.data()) + equals + 1;
  return std::string(argument.substr(0, valueStart)) + kMaskedValue;
}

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
