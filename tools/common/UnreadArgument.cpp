#include "common/UnreadArgument.h"

#include <cctype>
#include <cstddef>

namespace com::veloq::tools {

namespace {

bool sameButCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// The first of known that is text in another case, or "".
std::string caseTwin(const std::string& text, const std::vector<std::string>& known) {
  for (const std::string& candidate : known) {
    if (candidate != text && sameButCase(candidate, text)) return candidate;
  }
  return std::string();
}

bool isOptionChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '_'; }

}  // namespace

std::vector<std::string> optionsNamedIn(const std::string& usage) {
  std::vector<std::string> options;
  size_t at = 0;
  while (at < usage.size()) {
    const bool wordStart = at == 0 || std::isspace(static_cast<unsigned char>(usage[at - 1])) != 0;
    if (!wordStart || usage[at] != '-') {
      ++at;
      continue;
    }
    size_t end = at;
    while (end < usage.size() && isOptionChar(usage[end])) ++end;
    const std::string word = usage.substr(at, end - at);
    const size_t dashes = word.compare(0, 2, "--") == 0 ? 2 : 1;
    if (word.size() > dashes && std::isalpha(static_cast<unsigned char>(word[dashes])) != 0) options.push_back(word);
    at = end;
  }
  return options;
}

std::string unknownOption(const std::string& arg, const std::vector<std::string>& options) {
  const std::string twin = caseTwin(arg, options);
  return "Unknown option: " + arg + (twin.empty() ? "" : " (did you mean " + twin + "?)");
}

std::string missingValue(const std::string& option) { return "Missing value after " + option; }

std::string invalidValue(const std::string& what, const std::string& value) { return "Invalid " + what + ": " + value; }

std::string outOfRange(const std::string& what, const std::string& value, const std::string& option, long long least,
                       long long most) {
  return invalidValue(what, value) + " (" + option + " takes a whole number from " + std::to_string(least) + " to " +
         std::to_string(most) + ")";
}

std::string unknownName(const std::string& what, const std::string& value, const std::vector<std::string>& known) {
  std::string list;
  for (size_t i = 0; i < known.size(); ++i) {
    list += (i == 0 ? "" : i + 1 == known.size() ? " and " : ", ") + known[i];
  }
  const std::string twin = caseTwin(value, known);
  return "Unknown " + what + ": " + value + " (the " + what + "s are " + list +
         (twin.empty() ? "" : "; did you mean " + twin + "?") + ")";
}

}  // namespace com::veloq::tools
