#include "config/SecretMask.h"

#include <vector>

#include "connectivity/Data_tToString.h"
#include "connectivity/get.h"

namespace com::veloq {

using tarnwell::connectivity::data_t;
using tarnwell::connectivity::get;
using tarnwell::connectivity::list_t;
using tarnwell::connectivity::map_t;

namespace {

const std::string_view kSecretWords[] = {"password", "passwd", "secret", "token", "credential", "key",
                                         "authorization", "cookie"};

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool containsIgnoringCase(std::string_view text, std::string_view word) {
  if (word.size() > text.size()) return false;
  for (size_t i = 0; i + word.size() <= text.size(); ++i) {
    size_t k = 0;
    while (k < word.size() && lower(text[i + k]) == word[k]) ++k;
    if (k == word.size()) return true;
  }
  return false;
}

}  // namespace

bool isSecretName(std::string_view name) {
  for (std::string_view word : kSecretWords) {
    if (containsIgnoringCase(name, word)) return true;
  }
  return false;
}

const char* loggableValue(std::string_view name, const std::string& value) {
  return isSecretName(name) ? kMaskedValue : value.c_str();
}

std::string maskedArgument(std::string_view argument, std::string_view mask) {
  std::string_view rest = argument;
  while (rest.substr(0, 2) == "-J") rest.remove_prefix(2);
  if (rest.substr(0, 2) != "-D") return std::string(argument);
  size_t equals = rest.find('=');
  if (equals == std::string_view::npos || !isSecretName(rest.substr(2, equals - 2))) return std::string(argument);
  size_t keep = argument.size() - rest.size() + equals + 1;
  return std::string(argument.substr(0, keep)).append(mask);
}

std::string loggableText(data_t masked) {
  // Walks the value with an explicit stack: configuration may nest deeply and
  // the walk must not run out of call stack. Only values are replaced, never
  // keys, so no map iterator is invalidated.
  std::vector<data_t*> pending{&masked};
  while (!pending.empty()) {
    data_t* current = pending.back();
    pending.pop_back();
    if (current->type() == trw_map) {
      for (auto& entry : get<map_t>(*current)) {
        const trw_underlying_data_t& key = entry.first.raw();
        bool isString = key.tag == trw_string || key.tag == trw_borrowed_string;
        if (isString && isSecretName(key.payload.string)) {
          entry.second = data_t(kMaskedValue);
        } else {
          pending.push_back(&entry.second);
        }
      }
    } else if (current->type() == trw_list) {
      for (data_t& element : get<list_t>(*current)) pending.push_back(&element);
    }
  }
  return masked.apply_visitor(tarnwell::connectivity::Data_tToString());
}

}  // namespace com::veloq
