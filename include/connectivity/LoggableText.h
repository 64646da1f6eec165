// loggableText: the text form of a connectivity value with its secrets
// masked, for log lines. The host logs configuration through it, and
// plug-ins log dropped messages through it, so that passwords, tokens,
// HTTP authorization headers and cookies never reach a log file.
//
// A name looks secret when it contains, in any case, "password", "passwd",
// "secret", "token", "credential", "key", "authorization" or "cookie".
// The value of every map entry whose key is a string that looks secret is
// written as "****", at any depth of maps and lists; everything else reads
// as the value's usual text form (Data_tToString.h).
//
// Both functions are defined in libvqclient.
//
// Thread safety: no state; the value must not change while it is read.
#ifndef CONNECTIVITY_LOGGABLETEXT_H
#define CONNECTIVITY_LOGGABLETEXT_H

#include <string>
#include <string_view>

#include "connectivity/data_t.h"

namespace com::veloq {

bool isSecretName(std::string_view name);

// Takes the value (a copy the caller makes) and masks it in place.
std::string loggableText(tarnwell::connectivity::data_t value);

}  // namespace com::veloq

#endif
