// sEventProperties: the properties of a realm event: a map from text keys
// to typed values (fObject), arrays of them, nested property maps and
// arrays of nested maps. A second put under a key replaces its value. Keys
// are iterated in their sorted order.
//
//   sEventProperties p;
//   p.put("price", 2.5);
//   auto nested = std::make_unique<sEventProperties>();
//   nested->put("ok", true);
//   p.put("inner", std::move(nested));
//   for (auto it = p.getIterator(); it->hasNext();) { const std::string& key = it->next(); ... }
//
// Ownership: the properties own every nested map and every array put into
// them (arrays are copied); values read back stay the properties'.
//
// Thread safety: a value; one thread at a time.
#ifndef VQ_SKELDER_SEVENTPROPERTIES_H
#define VQ_SKELDER_SEVENTPROPERTIES_H

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fObject.h"

namespace com::vontix::skelder::client {

class sEventProperties {
 public:
  using fObject = com::vontix::foundation::fbase::fObject;

  class Iterator;

  sEventProperties() = default;
  sEventProperties(const sEventProperties& other);
  sEventProperties& operator=(const sEventProperties&) = delete;

  void put(const std::string& key, bool value);
  void put(const std::string& key, double value);
  void put(const std::string& key, long long value);
  void put(const std::string& key, const std::string& value);
  void put(const std::string& key, const char* value) { put(key, std::string(value)); }
  void put(const std::string& key, std::unique_ptr<sEventProperties> value);
  void put(const std::string& key, const bool* values, int length);
  void put(const std::string& key, const double* values, int length);
  void put(const std::string& key, const long long* values, int length);
  void put(const std::string& key, const std::string* values, int length);
  void put(const std::string& key, std::vector<std::unique_ptr<sEventProperties>> values);
  // Any other kind of value, by its type code.
  void putValue(const std::string& key, fObject value);

  size_t size() const noexcept { return entries_.size(); }
  std::unique_ptr<Iterator> getIterator() const { return std::make_unique<Iterator>(*this); }
  // The value under key; null when there is none.
  const fObject* get(const std::string& key) const;
  // The nested map under key (code 15); null when there is none.
  const sEventProperties* getDictionary(const std::string& key) const;
  // The nested maps under key (code 22); empty when there are none.
  std::vector<const sEventProperties*> getDictionaryArray(const std::string& key) const;

 private:
  struct Entry {
    fObject value;
    std::unique_ptr<sEventProperties> dictionary;
    std::vector<std::unique_ptr<sEventProperties>> dictionaries;
  };
  std::map<std::string, Entry> entries_;
};

// The keys of one sEventProperties, which must outlive it and not change
// meanwhile.
class sEventProperties::Iterator {
 public:
  explicit Iterator(const sEventProperties& properties)
      : at_(properties.entries_.begin()), end_(properties.entries_.end()) {}
  bool hasNext() const noexcept { return at_ != end_; }
  const std::string& next() {
    current_ = at_++;
    return current_->first;
  }
  // The value under the key next() returned last, without a lookup.
  const fObject& value() const noexcept { return current_->second.value; }

 private:
  std::map<std::string, Entry>::const_iterator at_, end_, current_;
};

}  // namespace com::vontix::skelder::client

#endif
