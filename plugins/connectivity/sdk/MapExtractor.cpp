/*
 * Looks up keys in a configuration map it only refers to, and keeps a second map of the keys asked
 * for. The lookup fills that second map and the closing check walks the source for keys missing
 * from it, so the check means something only after the last read.
 */
#include "MapExtractor.h"

#include <stdexcept>
#include <utility>
#include <vector>

#include "connectivity/getConfigOptions.h"

namespace com::tarnwell::connectivity10_11_1 {

// The characters are copied into the returned std::string while text, which holds them, is still
// alive.
std::string map_extractor_details::text_of(trw_underlying_data_t raw) {
  data_t text(trw_data_to_string(raw));
  return text.raw().payload.string;
}

MapExtractor::MapExtractor(const map_t& source, std::string displayName)
    : source_(source), displayName_(std::move(displayName)) {
  if (displayName_.empty()) throw std::runtime_error("displayName cannot be empty");
}

const data_t& MapExtractor::doGet(const data_t& key) {
  // Recorded before the lookup, since either throw below would skip it; an absent key must still
  // be a candidate for the suggestions.
  requested_.maybe_insert(std::pair<const data_t&, const data_t&>(key, data_t()));
  auto found = source_.find(key);
  if (found == source_.end()) throw std::runtime_error("Key '" + stringifyKey(key) + "' not found in " + displayName_);
  if (found->second.empty()) {
    throw std::runtime_error("Key '" + stringifyKey(key) + "' has an empty value in " + displayName_);
  }
  return found->second;
}

void MapExtractor::checkNoItemsRemaining() const {
  std::vector<std::string> asked;
  for (const auto& entry : requested_) asked.push_back(stringifyKey(entry.first));
  std::string leftovers;
  std::vector<std::pair<std::string, std::string>> near;  // (leftover, the key asked for it may mean)
  for (const auto& entry : source_) {
    if (requested_.find(entry.first) != requested_.end()) continue;
    const std::string key = stringifyKey(entry.first);
    leftovers += "'" + key + "' ";
    if (std::string meant = get_config_options_details::nearest_name(key, asked); !meant.empty()) {
      near.emplace_back(key, std::move(meant));
    }
  }
  if (leftovers.empty()) return;
  std::string text = "Found unexpected items in the map '" + displayName_ + "': " + leftovers;
  // With 'strct' and 'zzz' left over and strict asked for, near has one entry but leftovers names
  // two keys, so the long form is used to say which one is meant.
  if (near.size() == 1 && leftovers == "'" + near[0].first + "' ") {
    text += "; did you mean '" + near[0].second + "'?";
  } else if (!near.empty()) {
    text += "; did you mean";
    for (size_t i = 0; i < near.size(); ++i) {
      text += (i == 0 ? " '" : ", '") + near[i].second + "' for '" + near[i].first + "'";
    }
    text += "?";
  }
  throw std::runtime_error(text);
}

}  // namespace com::tarnwell::connectivity10_11_1
