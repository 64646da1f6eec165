// The number and boolean options of the manager and of its transport, read
// as the server's own settings are. A number is an integer, or a text that
// is one integer from end to end (blanks around it allowed), within
// [least, most]; a boolean is a boolean, or the text "true" or "false" in
// any letter case. The option is taken out of the map it was found in; an
// absent one gives the fallback, or, with none, "<prefix> missing required
// configuration element <name>". Anything else fails "<prefix>
// configuration <name> must be <what>, not <the value as written>", where
// <what> is "between <least> and <most>", "at least <least>" (most the
// largest value), "an integer" (no bound), "a boolean" or "a string", as the option
// reader of the plug-ins says it, and a text is shown between double
// quotes; an integer past what 64 bits hold "must be at most <most>" where
// most is the largest value. Entries and files are added by the host,
// which knows them.
//
// Thread safety: no state.
#ifndef VQ_WEBGATE_WHOLEOPTION_H
#define VQ_WEBGATE_WHOLEOPTION_H

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "connectivity/data_t.h"
#include "connectivity/map_t.h"

namespace com::tarnwell::connectivity10_11_1::plugins {

struct OptionName {
  const char* prefix;  // "HTTPServer manager", "HTTPServer"
  std::string name;    // as messages show it: "port", "authentication/maxAttempts"
};

inline constexpr int64_t kNoLeast = std::numeric_limits<int64_t>::min();
inline constexpr int64_t kNoMost = std::numeric_limits<int64_t>::max();

// With belowLeast, an option whose least is its own rule: a value that is
// no integer "must be an integer", one above most "must be at most <most>",
// and one below least reads "<prefix> configuration <name> <belowLeast>,
// not <the value>".
int64_t wholeOption(map_t& config, const char* key, const OptionName& shown, int64_t least, int64_t most,
                    std::optional<int64_t> fallback, const char* belowLeast = nullptr);

bool booleanOption(map_t& config, const char* key, const OptionName& shown, std::optional<bool> fallback);

// A text option: "must be a string, not <the value>" for another kind.
std::string textOption(map_t& config, const char* key, const OptionName& shown, std::optional<std::string> fallback);

// A text option that is one of choices in any letter case, given lower
// case; else "must be <choices joined by ", " and " or ">, not <the value>".
std::string choiceOption(map_t& config, const char* key, const OptionName& shown,
                         const std::vector<std::string>& choices, const std::string& fallback);

// A bind address read whole (HostPort.h): a host, host:port, [IPv6
// address]:port or an IPv6 address alone; the host (empty in ":port") and
// the port, -1 for none. A port that is not digits naming 1 to 65535 fails
// "<prefix> configuration <name> port numbers must be in the range
// 1...65535, not "<text>""; anything else "<prefix> configuration <name>
// "<text>" cannot be used: <why>".
std::pair<std::string, int64_t> hostPortOption(const std::string& text, const OptionName& shown);

// value as a refusal shows it: a text between double quotes, a number as
// written, null for an empty one, others as the data model writes them.
std::string shownValue(const data_t& value);

// Refuses the keys of config that are none of known, all in one refusal,
// before any option is read, so that a misspelt key is named as such and
// not as the absence of the key it was meant to be: "Unknown configuration
// element <name><key> in <prefix>", and "; did you mean <known>?" when one
// differs from it only in letter case or by at most two letters (shown.name
// leads the key: "authentication/" for the keys of that map), then
// "; unknown configuration element ..." for the next (append_refusal).
void refuseUnknownKeys(const map_t& config, const OptionName& shown, const std::vector<const char*>& known);

}  // namespace com::tarnwell::connectivity10_11_1::plugins

#endif
