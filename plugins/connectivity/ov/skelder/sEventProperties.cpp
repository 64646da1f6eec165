/*
 * Stores each property as an Entry that pairs a typed value with room for nested maps. Scalars and
 * plain arrays live in the fObject and pass through putValue; nested maps live in the entry's own
 * pointers, while its fObject carries only the code. The getters look up the key and lend out
 * pointers that the entry keeps owning.
 */
#include "sEventProperties.h"

#include <algorithm>

namespace com::vontix::skelder::client {

using com::vontix::foundation::fbase::fObject;

// Written by hand because the entries hold unique_ptr members, which cannot be copied. Nested maps
// are cloned by calling this constructor again, level by level, so the copy shares nothing with
// the original.
sEventProperties::sEventProperties(const sEventProperties& other) {
  for (const auto& [key, entry] : other.entries_) {
    Entry copy{entry.value, nullptr, {}};
    if (entry.dictionary) copy.dictionary = std::make_unique<sEventProperties>(*entry.dictionary);
    for (const auto& nested : entry.dictionaries) copy.dictionaries.push_back(std::make_unique<sEventProperties>(*nested));
    entries_.insert_or_assign(key, std::move(copy));
  }
}

void sEventProperties::putValue(const std::string& key, fObject value) {
  // Replaces the whole entry, so a nested map stored earlier under the key is destroyed and
  // getDictionary then returns null for it.
  entries_.insert_or_assign(key, Entry{std::move(value), nullptr, {}});
}

void sEventProperties::put(const std::string& key, bool value) { putValue(key, fObject(fObject::BOOLEAN, value)); }
void sEventProperties::put(const std::string& key, double value) { putValue(key, fObject(fObject::DOUBLE, value)); }
void sEventProperties::put(const std::string& key, long long value) {
  // long long and int64_t can be distinct types of equal size; the cast picks the variant's 64-bit
  // member exactly.
  putValue(key, fObject(fObject::LONG, static_cast<int64_t>(value)));
}
void sEventProperties::put(const std::string& key, const std::string& value) {
  putValue(key, fObject(fObject::STRING, value));
}

void sEventProperties::put(const std::string& key, std::unique_ptr<sEventProperties> value) {
  entries_.insert_or_assign(key, Entry{fObject(fObject::DICTIONARY, std::monostate()), std::move(value), {}});
}

void sEventProperties::put(const std::string& key, const bool* values, int length) {
  // A negative length counts as 0 and stores an empty array: with -3 the range runs from values to
  // values + 0.
  putValue(key, fObject(fObject::BOOLEAN_ARRAY, std::vector<bool>(values, values + std::max(length, 0))));
}
void sEventProperties::put(const std::string& key, const double* values, int length) {
  putValue(key, fObject(fObject::DOUBLE_ARRAY, std::vector<double>(values, values + std::max(length, 0))));
}
void sEventProperties::put(const std::string& key, const long long* values, int length) {
  putValue(key, fObject(fObject::LONG_ARRAY, std::vector<int64_t>(values, values + std::max(length, 0))));
}
void sEventProperties::put(const std::string& key, const std::string* values, int length) {
  putValue(key, fObject(fObject::STRING_ARRAY, std::vector<std::string>(values, values + std::max(length, 0))));
}

void sEventProperties::put(const std::string& key, std::vector<std::unique_ptr<sEventProperties>> values) {
  entries_.insert_or_assign(key, Entry{fObject(fObject::DICTIONARY_ARRAY, std::monostate()), nullptr, std::move(values)});
}

const fObject* sEventProperties::get(const std::string& key) const {
  auto found = entries_.find(key);
  // Points into a map node, so it stays valid while other keys are added.
  return found == entries_.end() ? nullptr : &found->second.value;
}

const sEventProperties* sEventProperties::getDictionary(const std::string& key) const {
  auto found = entries_.find(key);
  // A key holding a scalar has no nested map, so it gives null just as a missing key does.
  return found == entries_.end() ? nullptr : found->second.dictionary.get();
}

std::vector<const sEventProperties*> sEventProperties::getDictionaryArray(const std::string& key) const {
  std::vector<const sEventProperties*> nested;
  auto found = entries_.find(key);
  if (found != entries_.end()) {
    for (const auto& one : found->second.dictionaries) nested.push_back(one.get());
  }
  return nested;
}

}  // namespace com::vontix::skelder::client
