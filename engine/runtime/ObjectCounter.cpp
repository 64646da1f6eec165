/*
 * Keeps a memory profile in two stores: perKind_ holds running sums, while shared_ holds a size
 * for each address under a kind, so that repeated reports collapse. Sums of shared objects are
 * worked out only when asked for, by walking the addresses. Merging therefore joins address sets
 * instead of adding up finished totals, which would count an object twice if both counters had
 * seen it.
 */
#include "runtime/ObjectCounter.h"

#include <algorithm>
#include <cctype>
#include <locale>
#include <vector>

namespace com::veloq::zavuvivivu::memprofiler {

namespace {

// The keys of a hash map in byte order.
template <typename Map>
std::vector<const std::string*> sortedKinds(const Map& map) {
  // Points at the map's own keys, so the map must not lose entries while the list is in use.
  std::vector<const std::string*> kinds;
  kinds.reserve(map.size());
  for (const auto& entry : map) kinds.push_back(&entry.first);
  std::sort(kinds.begin(), kinds.end(), [](const std::string* a, const std::string* b) { return *a < *b; });
  return kinds;
}

}  // namespace

bool caseInsensitive::operator()(const std::string& a, const std::string& b) const {
  // Taken from the global locale on every call; changing that locale while a map sorted by this
  // order exists could break the map's ordering.
  const std::locale locale;
  const auto& facet = std::use_facet<std::ctype<char>>(locale);
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const char x = facet.toupper(a[i]);
    const char y = facet.toupper(b[i]);
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

void ObjectCounter::addSharedObject(const void* address, const std::string& kind, uint64_t bytes) {
  auto found = shared_.find(kind);
  if (found == shared_.end()) found = shared_.emplace(kind, Shared()).first;
  // emplace leaves an existing address alone, so the first reported size wins.
  found->second.emplace(address, bytes);
}

void ObjectCounter::merge(const ObjectCounter& other) {
  for (const auto& [kind, figures] : other.perKind_) {
    SizeCount& mine = perKind_[kind];
    mine.count += figures.count;
    mine.bytes += figures.bytes;
  }
  for (const auto& [kind, addresses] : other.shared_) {
    // Skipped so that shared_[kind] does not create an entry without addresses.
    if (addresses.empty()) continue;
    Shared& mine = shared_[kind];
    for (const auto& entry : addresses) mine.insert(entry);
  }
}

std::map<std::string, ObjectCounter::SizeCount, caseInsensitive> ObjectCounter::totalPerType() const {
  std::map<std::string, SizeCount, caseInsensitive> totals;
  // Byte order decides the name of a joint row, because the first key inserted stays: "Event"
  // comes before "event", so both are summed under "Event".
  for (const std::string* kind : sortedKinds(perKind_)) {
    const SizeCount& figures = perKind_.at(*kind);
    SizeCount& row = totals[*kind];
    row.count += figures.count;
    row.bytes += figures.bytes;
  }
  for (const std::string* kind : sortedKinds(shared_)) {
    const Shared& addresses = shared_.at(*kind);
    if (addresses.empty()) continue;
    // The suffix keeps shared objects in a row apart from those of the same kind counted singly.
    SizeCount& row = totals[*kind + " (shared)"];
    for (const auto& [address, bytes] : addresses) {
      ++row.count;
      row.bytes += bytes;
    }
  }
  return totals;
}

uint64_t ObjectCounter::totalBytes() const {
  uint64_t total = 0;
  for (const auto& [kind, figures] : perKind_) total += figures.bytes;
  for (const auto& [kind, addresses] : shared_) {
    for (const auto& [address, bytes] : addresses) total += bytes;
  }
  return total;
}

uint64_t ObjectCounter::totalCount() const {
  uint64_t total = 0;
  for (const auto& [kind, figures] : perKind_) total += figures.count;
  for (const auto& [kind, addresses] : shared_) total += addresses.size();
  return total;
}

// Matches the kind exactly, letter case included, unlike the rows of totalPerType.
uint64_t ObjectCounter::count(const std::string& kind) const {
  uint64_t total = 0;
  if (auto found = perKind_.find(kind); found != perKind_.end()) total += found->second.count;
  if (auto found = shared_.find(kind); found != shared_.end()) total += found->second.size();
  return total;
}

uint64_t ObjectCounter::bytes(const std::string& kind) const {
  uint64_t total = 0;
  if (auto found = perKind_.find(kind); found != perKind_.end()) total += found->second.bytes;
  if (auto found = shared_.find(kind); found != shared_.end()) {
    for (const auto& [address, bytes] : found->second) total += bytes;
  }
  return total;
}

}  // namespace com::veloq::zavuvivivu::memprofiler
