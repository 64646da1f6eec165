// positiveFromEnvironment: a setting that an environment variable gives as a
// positive number (a bound, a time-out), read as the settings of the
// configuration files are (WholeNumber): one integer from end to end,
// blanks around it allowed, in [1, most] (most up to 2^64-1). A variable
// that is set to anything else is not taken, and said so once for each
// text it holds, in one line for every such variable of the process,
// through the process logger (on standard error before there is one):
//
//   Ignoring VQ_MAX_CONNECTIONS=abc: not a positive integer; using 1024
//   Ignoring VQ_MAX_CONNECTIONS=4294967296: past its bound of 4294967295; using 1024
//
// so that a slip in a variable never passes in silence nor repeats with
// every reader of it.
//
// Thread safety: may be called from any thread at once; the line of a
// variable's text is written by the first caller alone.
#ifndef VQCLIENT_CONFIG_ENVIRONMENTNUMBER_H
#define VQCLIENT_CONFIG_ENVIRONMENTNUMBER_H

#include <functional>
#include <optional>
#include <string>

namespace com::veloq {

// The value of the variable name; none when it is unset, or set and not
// taken (then the line above names fallback, what the caller uses
// instead). base is 10, or 0 for the C forms ("0x" hexadecimal, a leading 0
// octal). A plug-in, whose lines go to its own log, writes the line with
// say (at WARN); without it the process logger does.
using EnvironmentLineWriter = std::function<void(const std::string& line)>;
std::optional<unsigned long long> positiveFromEnvironment(const char* name, unsigned long long most,
                                                          unsigned long long fallback, int base = 10,
                                                          const EnvironmentLineWriter& say = {});

// The siblings for a setting whose range is not [1, most]: an integer of
// [least, most], or a finite decimal number of [least, most] (a fraction of
// seconds, an exponent such as 1e3 allowed). A refused text is said once as
// above, with what is wrong with it and fallback as the caller words it:
//
//   Ignoring VQ_LOGIFTOOLONG=1x: it has text after its number; using 1000000
std::optional<long long> integerFromEnvironment(const char* name, long long least, long long most,
                                                const std::string& fallback, const EnvironmentLineWriter& say = {});
std::optional<double> realFromEnvironment(const char* name, double least, double most, const std::string& fallback,
                                          const EnvironmentLineWriter& say = {});

}  // namespace com::veloq

#endif
