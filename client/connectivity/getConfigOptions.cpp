// The non-template parts of configuration-option extraction: converters,
// lookups by name, path and alternatives, the leftover check and messages.
#include "connectivity/getConfigOptions.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <system_error>

#include "connectivity/get.h"

namespace com::tarnwell::connectivity10_11_1::get_config_options_details {

namespace {

// A number that is the whole text, as a caller writes it in a configuration
// file: an optional sign, no blanks, nothing after it, within range.
template <typename N>
N whole_number(const char* text) {
  const char* begin = text;
  const char* end = text + std::strlen(text);
  if (*begin == '+' && end - begin > 1 && begin[1] != '-') ++begin;
  N value{};
  std::from_chars_result r;
  if constexpr (std::is_floating_point_v<N>) {
    r = std::from_chars(begin, end, value, std::chars_format::general);
  } else {
    r = std::from_chars(begin, end, value, 10);
  }
  if (begin == end || r.ec != std::errc() || r.ptr != end) throw std::runtime_error("not a number");
  return value;
}

// The text of a string value. Another kind is refused here, before the
// typed access, which would also write its trace line to standard error:
// the option's own failure names it.
const char* text_of(const data_t& value) {
  if (value.type() != trw_string && value.type() != trw_borrowed_string) throw std::runtime_error("not a string");
  return get<const char*>(value);
}

std::string joined(const std::vector<std::string>& path) {
  std::string text;
  for (size_t i = 0; i < path.size(); ++i) {
    if (i > 0) text += '/';
    text += path[i];
  }
  return text;
}

// key in map: its position, or the end.
map_t::iterator find_key(map_t& map, const std::string& key) { return map.find(data_t(key)); }

lookup_result lookup(const std::string& context, map_t& work, const name_or_path& name) {
  return std::visit([&](const auto& n) { return get_iterator(context, work)(n); }, name);
}

}  // namespace

std::string convert<std::string>::convert_to(const data_t& value) { return text_of(value); }

bool convert<bool>::convert_to(const data_t& value) {
  if (value.type() == trw_boolean) return get<bool>(value);
  std::string text = lowered(text_of(value));
  if (text == "true") return true;
  if (text == "false") return false;
  throw std::runtime_error("not a bool");
}

long convert<long>::convert_to(const data_t& value) {
  if (value.type() == trw_integer) return get<long>(value);
  return whole_number<long>(text_of(value));
}

double convert<double>::convert_to(const data_t& value) {
  if (value.type() == trw_float) return get<double>(value);
  return whole_number<double>(text_of(value));
}

std::vector<std::string> convert<std::vector<std::string>>::convert_to(const data_t& value) {
  std::vector<std::string> result;
  if (value.type() != trw_list) {
    result.push_back(convert<std::string>::convert_to(value));
    return result;
  }
  const list_t& list = get<list_t>(value);
  result.reserve(list.size());
  for (const data_t& element : list) result.push_back(convert<std::string>::convert_to(element));
  return result;
}

std::string lowered(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string joined_names(const std::vector<std::string>& names) {
  std::string text;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += i + 1 == names.size() ? " or " : ", ";
    text += names[i];
  }
  return text;
}

lookup_result get_iterator::operator()(const std::string& name) const {
  return {&work_, name, find_key(work_, name)};
}

lookup_result get_iterator::operator()(const std::vector<std::string>& path) const {
  if (path.empty()) throw std::runtime_error(context_ + " configuration cannot specify an empty nested{} name");
  std::string display = joined(path);
  map_t* map = &work_;
  for (size_t i = 0; i < path.size(); ++i) {
    map_t::iterator it = find_key(*map, path[i]);
    if (it == map->end()) return {&work_, display, work_.end()};
    if (i + 1 == path.size()) return {map, display, it};
    if (it->second.type() != trw_map) {
      throw std::runtime_error(context_ + " configuration " + display + " incorrectly nested map");
    }
    map = &get<map_t>(it->second);
  }
  return {&work_, display, work_.end()};  // not reached: the path is not empty
}

lookup_result get_iterator::operator()(const std::pair<name_or_path, name_or_path>& alternatives) const {
  lookup_result first = lookup(context_, work_, alternatives.first);
  lookup_result second = lookup(context_, work_, alternatives.second);
  if (first.position == first.map->end()) return second;
  if (second.position != second.map->end()) {
    throw std::runtime_error("You cannot specify both " + first.display + " and " + second.display + " for " +
                             context_ + " configuration");
  }
  return first;
}

void checkEmpty::visitMap(const map_t& map) const {
  // One path string shared by all levels, each frame remembering where its
  // own entries' paths begin: memory stays linear in the depth.
  struct Frame {
    const map_t* map;
    map_t::const_iterator next;
    size_t pathLength;
  };
  std::string path = path_;
  std::vector<Frame> stack;
  stack.push_back({&map, map.begin(), path.size()});
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.next == f.map->end()) {
      stack.pop_back();
      continue;
    }
    const map_t::pair& entry = *f.next;
    ++f.next;
    path.resize(f.pathLength);
    if (!path.empty()) path += '/';
    path += get<const char*>(entry.first);
    if (entry.second.type() != trw_map) checkEmpty(path, context_).error(nullptr);
    const map_t& inner = get<map_t>(entry.second);
    stack.push_back({&inner, inner.begin(), path.size()});
  }
}

void checkEmpty::error(const char*) const {
  throw std::runtime_error("Unknown configuration element " + path_ + " in " + context_);
}

std::string nearest_name(const std::string& name, const std::vector<std::string>& known) {
  constexpr size_t kNear = 2;
  // The letters that must change to make name a candidate, in any case.
  auto distance = [&name](const std::string& candidate) {
    std::vector<size_t> row(candidate.size() + 1);
    for (size_t j = 0; j <= candidate.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= name.size(); ++i) {
      size_t diagonal = row[0];
      row[0] = i;
      for (size_t j = 1; j <= candidate.size(); ++j) {
        const size_t above = row[j];
        const bool same = std::tolower(static_cast<unsigned char>(name[i - 1])) ==
                          std::tolower(static_cast<unsigned char>(candidate[j - 1]));
        row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
        diagonal = above;
      }
    }
    return row[candidate.size()];
  };
  std::string nearest;
  size_t best = kNear + 1;
  for (const std::string& candidate : known) {
    // A change of every letter of a short key is no slip of it.
    const size_t d = distance(candidate);
    if (d < best && d < name.size() && d < candidate.size()) {
      best = d;
      nearest = candidate;
    }
  }
  return nearest;
}

void append_refusal(std::string& refusals, std::string one) {
  if (refusals.empty()) {
    refusals = std::move(one);
    return;
  }
  if (!one.empty()) one[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(one[0])));
  refusals += "; " + one;
}

void refuse_unknown_keys(const std::string& context, const map_t& map, const std::vector<std::string>& known) {
  std::string refusals;
  for (const map_t::pair& entry : map) {
    if (entry.first.type() != trw_string && entry.first.type() != trw_borrowed_string) continue;
    const std::string key = get<const char*>(entry.first);
    if (std::find(known.begin(), known.end(), key) != known.end()) continue;
    try {
      // An entry holding only empty maps is accepted, as the leftover check
      // accepts it.
      if (entry.second.type() != trw_map) checkEmpty(key, context).error(nullptr);
      checkEmpty(key, context).visitMap(get<map_t>(entry.second));
    } catch (const std::runtime_error& refusal) {
      // Every slip of the map is named, so that a second is not found only
      // at the next start.
      const std::string nearest = nearest_name(key, known);
      append_refusal(refusals, refusal.what() + (nearest.empty() ? "" : "; did you mean " + nearest + "?"));
    }
  }
  if (!refusals.empty()) throw std::runtime_error(refusals);
}

void add_top_keys(const option_name& name, std::vector<std::string>& keys) {
  auto add = [&keys](const name_or_path& one) {
    if (const auto* key = std::get_if<std::string>(&one)) {
      keys.push_back(*key);
    } else if (const auto& path = std::get<std::vector<std::string>>(one); !path.empty()) {
      keys.push_back(path.front());
    }
  };
  if (const auto* alternatives = std::get_if<std::pair<name_or_path, name_or_path>>(&name)) {
    add(alternatives->first);
    add(alternatives->second);
  } else if (const auto* key = std::get_if<std::string>(&name)) {
    keys.push_back(*key);
  } else {
    add(std::get<std::vector<std::string>>(name));
  }
}

void missing_element(const std::string& context, const std::string& display) {
  throw std::runtime_error(context + " missing required configuration element " + display);
}

void conversion_failed(const std::string& context, const std::string& display, const std::string& description) {
  throw std::runtime_error(context + " configuration " + display + " must be " + description);
}

}  // namespace com::tarnwell::connectivity10_11_1::get_config_options_details
