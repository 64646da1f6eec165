// Number and boolean options read whole.
#include "WholeOption.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "connectivity/get.h"
#include "connectivity/getConfigOptions.h"
#include "connectivity/sdk/MapExtractor.h"
#include "net/HostPort.h"
#include "platform/WholeNumber.h"

namespace com::tarnwell::connectivity10_11_1::plugins {

namespace {

std::string bounds(int64_t least, int64_t most) {
  if (least == kNoLeast && most == kNoMost) return "an integer";
  if (most == kNoMost) return "at least " + std::to_string(least);
  return "between " + std::to_string(least) + " and " + std::to_string(most);
}

bool isText(const data_t& value) { return value.type() == trw_string || value.type() == trw_borrowed_string; }

// The entry of key in config, or end() when absent and a fallback serves;
// absent and required throws.
map_t::iterator present(map_t& config, const char* key, const OptionName& shown, bool required) {
  auto found = config.find(data_t(key));
  if (found == config.end() && required) {
    throw std::runtime_error(std::string(shown.prefix) + " missing required configuration element " + shown.name);
  }
  return found;
}

[[noreturn]] void refuse(const OptionName& shown, const std::string& what, const data_t& value) {
  throw std::runtime_error(std::string(shown.prefix) + " configuration " + shown.name + " must be " + what + ", not " +
                           shownValue(value));
}

}  // namespace

void refuseUnknownKeys(const map_t& config, const OptionName& shown, const std::vector<const char*>& known) {
  const std::vector<std::string> names(known.begin(), known.end());
  // Every slip is named, so that a second is not found only at the next
  // start.
  std::string refusals;
  for (const auto& [key, value] : config) {
    const std::string name = isText(key) ? get<std::string>(key) : shownValue(key);
    if (std::find(names.begin(), names.end(), name) != names.end()) continue;
    std::string text = "Unknown configuration element " + shown.name + name + " in " + shown.prefix;
    const std::string nearest = get_config_options_details::nearest_name(name, names);
    if (!nearest.empty()) text += "; did you mean " + shown.name + nearest + "?";
    get_config_options_details::append_refusal(refusals, std::move(text));
  }
  if (!refusals.empty()) throw std::runtime_error(refusals);
}

std::pair<std::string, int64_t> hostPortOption(const std::string& text, const OptionName& shown) {
  std::string why;
  const std::optional<com::veloq::HostPort> read = com::veloq::readHostPort(text, why);
  if (!read && why == com::veloq::kPortOutOfRange) {
    throw std::runtime_error(std::string(shown.prefix) + " configuration " + shown.name +
                             " port numbers must be in the range 1...65535, not \"" + text + "\"");
  }
  if (!read) {
    throw std::runtime_error(std::string(shown.prefix) + " configuration " + shown.name + " \"" + text +
                             "\" cannot be used: " + why);
  }
  return {read->host, read->port ? *read->port : -1};
}

std::string shownValue(const data_t& value) {
  if (isText(value)) return std::string("\"") + get<const char*>(value) + "\"";
  if (value.type() == trw_integer) return std::to_string(get<int64_t>(value));
  if (value.type() == trw_float) {
    char text[32];
    std::snprintf(text, sizeof text, "%.15g", get<double>(value));
    return text;
  }
  if (value.type() == trw_empty) return "null";
  return to_string(value);
}

int64_t wholeOption(map_t& config, const char* key, const OptionName& shown, int64_t least, int64_t most,
                    std::optional<int64_t> fallback, const char* belowLeast) {
  auto found = present(config, key, shown, !fallback);
  if (found == config.end()) return *fallback;
  const data_t& value = found->second;
  std::optional<long long> number;
  if (value.type() == trw_integer) {
    number = get<int64_t>(value);
  } else if (isText(value)) {
    const char* text = get<const char*>(value);
    number = com::veloq::wholeInteger(text, kNoLeast, kNoMost);
    // An integer past what 64 bits hold passes every bound: it is told the
    // bound, not that it is no integer or below the least.
    if (com::veloq::wholeIntegerFit(text, kNoLeast, kNoMost) == com::veloq::WholeFit::kAbove) {
      refuse(shown, most == kNoMost || belowLeast != nullptr ? "at most " + std::to_string(most) : bounds(least, most),
             value);
    }
  }
  if (belowLeast == nullptr) {
    if (!number || *number < least || *number > most) refuse(shown, bounds(least, most), value);
  } else {
    if (!number) refuse(shown, bounds(kNoLeast, kNoMost), value);
    if (*number > most) refuse(shown, "at most " + std::to_string(most), value);
    if (*number < least) {
      throw std::runtime_error(std::string(shown.prefix) + " configuration " + shown.name + " " + belowLeast +
                               ", not " + shownValue(value));
    }
  }
  config.erase(found);
  return *number;
}

bool booleanOption(map_t& config, const char* key, const OptionName& shown, std::optional<bool> fallback) {
  auto found = present(config, key, shown, !fallback);
  if (found == config.end()) return *fallback;
  const data_t& value = found->second;
  std::optional<bool> flag;
  if (value.type() == trw_boolean) {
    flag = get<bool>(value);
  } else if (isText(value)) {
    const std::string text = get<std::string>(value);
    const auto is = [&text](const char* word) {
      return text.size() == std::char_traits<char>::length(word) &&
             std::equal(text.begin(), text.end(), word,
                        [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
    };
    if (is("true")) flag = true;
    if (is("false")) flag = false;
  }
  if (!flag) refuse(shown, "a boolean", value);
  config.erase(found);
  return *flag;
}

std::string textOption(map_t& config, const char* key, const OptionName& shown, std::optional<std::string> fallback) {
  auto found = present(config, key, shown, !fallback);
  if (found == config.end()) return *fallback;
  if (!isText(found->second)) refuse(shown, "a string", found->second);
  std::string text = get<std::string>(found->second);
  config.erase(found);
  return text;
}

std::string choiceOption(map_t& config, const char* key, const OptionName& shown,
                         const std::vector<std::string>& choices, const std::string& fallback) {
  std::string what;
  for (size_t i = 0; i < choices.size(); ++i) {
    if (i > 0) what += i + 1 == choices.size() ? " or " : ", ";
    what += choices[i];
  }
  auto found = present(config, key, shown, false);
  if (found == config.end()) return fallback;
  if (isText(found->second)) {
    const auto lower = [](std::string text) {
      std::transform(text.begin(), text.end(), text.begin(),
                     [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      return text;
    };
    const std::string given = lower(get<std::string>(found->second));
    for (const std::string& choice : choices) {
      if (lower(choice) != given) continue;
      config.erase(found);
      return given;
    }
  }
  refuse(shown, what, found->second);
}

}  // namespace com::tarnwell::connectivity10_11_1::plugins
