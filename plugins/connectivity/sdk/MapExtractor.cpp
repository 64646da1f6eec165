#include "MapExtractor.h"

#include <stdexcept>
#include <utility>

namespace com::tarnwell::connectivity10_11_1 {

std::string map_extractor_details::text_of(trw_underlying_data_t raw) {
  data_t text(trw_data_to_string(raw));
  return text.raw().payload.string;
}

MapExtractor::MapExtractor(const map_t& source, std::string displayName)
    : source_(source), displayName_(std::move(displayName)) {
  if (displayName_.empty()) throw std::runtime_error("displayName cannot be empty");
}

const data_t& MapExtractor::doGet(const data_t& key) {
  requested_.maybe_insert(std::pair<const data_t&, const data_t&>(key, data_t()));
  auto found = source_.find(key);
  if (found == source_.end()) throw std::runtime_error("Key '" + stringifyKey(key) + "' not found in " + displayName_);
  if (found->second.empty()) {
    throw std::runtime_error("Key '" + stringifyKey(key) + "' has an empty value in " + displayName_);
  }
  return found->second;
}

void MapExtractor::checkNoItemsRemaining() const {
  std::string leftovers;
  for (const auto& entry : source_) {
    if (requested_.find(entry.first) == requested_.end()) leftovers += "'" + stringifyKey(entry.first) + "' ";
  }
  if (!leftovers.empty()) {
    throw std::runtime_error("Found unexpected items in the map '" + displayName_ + "': " + leftovers);
  }
}

}  // namespace com::tarnwell::connectivity10_11_1
