#include "OVManagerConfig.h"

#include <unicode/uregex.h>
#include <unicode/utypes.h>

#include <cctype>
#include <charconv>
#include <cstdlib>
#include <locale>
#include <stdexcept>
#include <tuple>

#include "connectivity/extractors.h"
#include "sPermission.h"
#include "vqcommon/vq_memory.h"
#include "vqcommon/vq_sysinfo.h"
#include "vqcommon/vq_utf8.h"

namespace com::tarnwell::connectivity10_11_1::get_config_options_details {

std::string convert<enumeration<plugins::missingChannelModes>>::convert_to(const data_t& value) {
  std::string text = convert<std::string>::convert_to(value);
  for (const std::string& mode : plugins::missingChannelModes()()) {
    if (mode == text) return text;
  }
  throw std::runtime_error("not in the enumeration");
}

}  // namespace com::tarnwell::connectivity10_11_1::get_config_options_details

namespace com::tarnwell::connectivity10_11_1::plugins {
namespace {

namespace skelder = com::vontix::skelder::client;
using chainmanagers::ChainDefinition;

const char kContext[] = "OVManager";

// A UTF-16 copy of a UTF-8 text, for ICU.
class Utf16 {
 public:
  explicit Utf16(const std::string& text) : text_(vq_getUTF16(text.c_str())) {
    if (text_ == nullptr) throw std::runtime_error("Failed to allocate memory in CUTF8 library");
  }
  ~Utf16() { vq_free(text_); }
  Utf16(const Utf16&) = delete;
  Utf16& operator=(const Utf16&) = delete;
  const UChar* get() const { return reinterpret_cast<const UChar*>(text_); }

 private:
  uint16_t* text_;
};

// Whether pattern matches the whole of channel; compiled on every call so
// that a pattern fault is reported where the channel is looked up.
bool wholeMatch(const std::string& pattern, const std::string& channel) {
  Utf16 pattern16(pattern);
  Utf16 channel16(channel);
  UErrorCode status = U_ZERO_ERROR;
  URegularExpression* matcher = uregex_open(pattern16.get(), -1, 0, nullptr, &status);
  bool matches = false;
  if (U_SUCCESS(status)) uregex_setText(matcher, channel16.get(), -1, &status);
  if (U_SUCCESS(status)) matches = uregex_matches(matcher, 0, &status);
  uregex_close(matcher);
  if (U_FAILURE(status)) throw std::runtime_error(std::string("Error matching channel name: ") + u_errorName(status));
  return matches;
}


// A configuration key inside an extractor's format, which is filled
// printf-style: its "%" must print as itself.
std::string asFormatText(const std::string& text) {
  std::string out;
  for (char c : text) {
    out += c;
    if (c == '%') out += '%';
  }
  return out;
}

std::string upperCase(const std::string& text) {
  std::locale global;
  std::string out;
  for (char c : text) out += std::toupper(c, global);
  return out;
}

void readPermissions(data_t& value, OVManagerConfig& into) {
  populatePemissionToIntMap(into.permissionNames);
  map_t& grants = value.apply_visitor(
      details::MapExtractor("OVManager configuration createChannelPermissions must be a map not %s"));
  for (auto& entry : grants) {
    const data_t& keyValue = entry.first;
    data_t& listValue = entry.second;
    std::string key = keyValue.apply_visitor(
        details::StringExtractor("OVManager configuration createChannelPermissions map keys must be strings not %s"));
    size_t at = key.find('@');
    if (at != std::string::npos && (at == 0 || at == key.size() - 1)) {
      throw std::runtime_error("OVManager configuration createChannelPermissions entry " + key +
                               " must be of the format user@host or a group");
    }
    const std::string path = "OVManager configuration createChannelPermissions/" + key;
    std::string listFormat = "permission list for " + asFormatText(path) + " must be a list not %s";
    list_t names = listValue.apply_visitor(details::ListExtractor(listFormat.c_str()));
    if (names.size() == 0) throw std::runtime_error("permission list can't be empty for " + path);
    ChannelPermissionGrant grant{at == std::string::npos, key, {}};
    std::string typeFormat = "permission type for " + asFormatText(path) + " must be a string not %s";
    for (const data_t& nameValue : names) {
      std::string name = nameValue.apply_visitor(details::StringExtractor(typeFormat.c_str()));
      auto found = into.permissionNames.find(upperCase(name));
      if (found == into.permissionNames.end()) {
        throw std::runtime_error("Invalid permission " + name + " specified for " + path);
      }
      grant.permissions.push_back(found->second);
    }
    into.createChannelPermissions.push_back(std::move(grant));
  }
}

void readChannelPatterns(const std::unordered_map<std::string, ChainDefinition>& definitions, const Logger& logger,
                         OVManagerConfig& into) {
  for (const auto& [name, definition] : definitions) {
    // The SDK refuses definitions of fewer than two plug-ins; one without
    // any would have no transport to carry a pattern, and fails as such.
    if (definition.plugins.empty()) {
      throw std::runtime_error("dynamicChain " + name + " configuration for OVTransport does not contain a channelPattern");
    }
    const map_t& transport = definition.plugins.back().config;
    auto found = transport.find(data_t("channelPattern"));
    if (found == transport.end()) {
      throw std::runtime_error("dynamicChain " + name + " configuration for OVTransport does not contain a channelPattern");
    }
    std::string pattern = found->second.apply_visitor(
        details::StringExtractor("dynamicChain configuration for OVTransport channelPattern must be a string not %s"));
    logger.log<TRW_LOG_DEBUG>("Using chain def %s for pattern %s", name.c_str(), pattern.c_str());
    bool taken = pattern == ".*" ? !into.defaultChainDefinition.plugins.empty()
                                 : !into.channelPatterns.emplace(pattern, definition).second;
    if (taken) throw std::runtime_error("Multiple dynamic chains have the same channelPattern " + pattern);
    if (pattern == ".*") into.defaultChainDefinition = definition;
  }
}

}  // namespace

void populatePemissionToIntMap(std::unordered_map<std::string, const int>& names) {
  const std::pair<const char*, int> table[] = {
      {"MANAGE ACL", skelder::sPermission::MANAGE_ACL},
      {"MANAGE_ACL", skelder::sPermission::MANAGE_ACL},
      {"MANAGEACL", skelder::sPermission::MANAGE_ACL},
      {"FULL", skelder::sPermission::FULL_PRIVILEGE},
      {"PURGE", skelder::sPermission::PURGE},
      {"PUBLISH", skelder::sChannelPermission::PUBLISH},
      {"SUBSCRIBE", skelder::sChannelPermission::SUBSCRIBE},
      {"LAST EID", skelder::sChannelPermission::LAST_EID},
      {"LASTEID", skelder::sChannelPermission::LAST_EID},
      {"LAST_EID", skelder::sChannelPermission::LAST_EID},
  };
  for (const auto& [name, value] : table) names.emplace(name, value);
}

int64_t strictInteger(const std::string& text, const std::string& what) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  // from_chars takes a "-" but not a "+".
  if (begin != end && *begin == '+' && end - begin > 1 && begin[1] != '-') ++begin;
  int64_t value = 0;
  auto [stop, error] = std::from_chars(begin, end, value, 10);
  if (text.empty() || error != std::errc() || stop != end) throw std::runtime_error(what + " must be an integer");
  return value;
}

int64_t poolSizeFrom(const std::string& text, int cpus) {
  const std::string what = "OVManager configuration session/poolSize";
  bool divides = !text.empty() && text[0] == '/';
  int64_t value = strictInteger(divides ? text.substr(1) : text, what);
  if (value <= 0) throw std::runtime_error(what + " must be positive");
  if (!divides) return value;
  int64_t share = static_cast<int64_t>(cpus) / value;
  return share < 1 ? 1 : share;
}

OVManagerConfig::OVManagerConfig(const map_t& config,
                                 const std::unordered_map<std::string, ChainDefinition>& definitions,
                                 const Logger& logger) {
  map_t work = config.copy();
  auto permissions = work.find(data_t("createChannelPermissions"));
  if (permissions != work.end()) {
    readPermissions(permissions->second, *this);
    work.erase(permissions);
  }
  using Path = std::vector<std::string>;
  std::string poolText;
  std::tie(realmNames, channelPrefix, missingChannelMode, includePrefix, escapeNames, userName, certificate,
           certificatePassword, certificateAuthority, poolText) =
      getConfigOptions<std::string, std::string, enumeration<missingChannelModes>, bool, bool, std::string,
                       std::string, std::string, std::string, std::string>(
          kContext, work,
          {"rnames", Path{"channel", "prefix"}, Path{"channel", "missingChannelMode"},
           Path{"channel", "includePrefixOnOV"}, Path{"channel", "escapeNamesOnOV"},
           Path{"authentication", "username"},
           std::pair<get_config_options_details::name_or_path, get_config_options_details::name_or_path>(Path{"authentication", "certificate"},
                                                 Path{"authentication", "certificateFile"}),
           Path{"authentication", "certificatePassword"},
           std::pair<get_config_options_details::name_or_path, get_config_options_details::name_or_path>(std::string("certificateAuthorityFile"),
                                                 Path{"authentication", "certificateAuthority"}),
           Path{"session", "poolSize"}},
          {true, false, false, false, false, false, false, false, false, false},
          {"", "ov:", "error", false, true, "", "", "", "", "8"});
  poolSize = poolSizeFrom(poolText, vq_numberOfCPUs());
  if (const char* level = std::getenv("VQ_OVCLIENTLOGLEVEL")) {
    clientLogLevel = strictInteger(level, "OVManager environment variable VQ_OVCLIENTLOGLEVEL");
  }
  readChannelPatterns(definitions, logger, *this);
}

const ChainDefinition& OVManagerConfig::findChain(const std::string& channelName) const {
  const ChainDefinition* found = nullptr;
  for (const auto& [pattern, definition] : channelPatterns) {
    if (!wholeMatch(pattern, channelName)) continue;
    if (found != nullptr) throw std::runtime_error("Multiple dynamicChains match channel " + channelName);
    found = &definition;
  }
  if (found != nullptr) return *found;
  if (!defaultChainDefinition.plugins.empty()) return defaultChainDefinition;
  throw std::runtime_error("Could not find a dynamicChain to match channel " + channelName);
}

}  // namespace com::tarnwell::connectivity10_11_1::plugins
