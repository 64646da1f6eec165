// SecretArguments: keeps secrets given on the command line out of log lines.
// A "-D<name>=<value>" argument (a configuration property or a JVM system
// property, also written "-J-D<name>=<value>") whose name looks secret
// (isSecretName: password, passwd, secret, token, credential, key) is shown
// with "****" in place of its value. Everything else is shown as given.
//
// Thread safety: no state.
#ifndef VQENGINE_SERVER_SECRETARGUMENTS_H
#define VQENGINE_SERVER_SECRETARGUMENTS_H

#include <string>
#include <string_view>
#include <vector>

namespace com::veloq::zavuvivivu {

// The argument as it may be logged.
std::string maskSecretArgument(std::string_view argument);
// argv[0] .. argv[argc - 1] as they may be logged, joined by single blanks.
std::string maskSecretArguments(int argc, const char* const* argv);
// Each option as it may be logged, joined by single blanks.
std::string maskSecretArguments(const std::vector<std::string>& options);

}  // namespace com::veloq::zavuvivivu

#endif
