// SecretMask: keeps secrets out of log lines. Configuration files and
// properties carry passwords and keys, and the configuration readers log
// what they load at DEBUG (lines that the start-up copy then repeats in every
// rotated log file). Every such line goes through these helpers, which
// replace the value of any entry whose name looks secret by "****".
//
// Which names look secret, and loggableText, are told in
// connectivity/LoggableText.h, the part that plug-ins see too.
//
// Thread safety: no state; the value must not change while it is read.
#ifndef VQCLIENT_CONFIG_SECRETMASK_H
#define VQCLIENT_CONFIG_SECRETMASK_H

#include <string>
#include <string_view>

#include "connectivity/LoggableText.h"

namespace com::veloq {

// The text written in place of a secret value.
inline constexpr const char* kMaskedValue = "****";

// value, or kMaskedValue when name looks secret.
const char* loggableValue(std::string_view name, const std::string& value);

// A command-line argument or JVM option with the value of a property
// setting "-D<name>=<value>" whose name looks secret replaced by mask, also
// when it is given to the JVM as "-J-D<name>=<value>"; any other argument
// unchanged.
std::string maskedArgument(std::string_view argument, std::string_view mask);

}  // namespace com::veloq

#endif
