// The open-addressing map of the connectivity data model: probe, insertion
// with growth, erasure, rebuild (trw_reallocate_map) and equality.
#include "connectivity/map_t.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "DataInternals.h"
#include "DataPools.h"
#include "connectivity/hashes.h"

namespace com::tarnwell::connectivity10_11_1 {

namespace internals {

namespace {

// Kept in the hash field of a slot whose key is empty. A live entry may itself hash to 1, so the
// value means nothing until the key's tag has been checked.
constexpr uint64_t kDeleted = 1;

bool is_deleted(const trw_underlying_map_table_entry_t& e) { return e.key.tag == trw_empty && e.hash == kDeleted; }
bool is_vacant(const trw_underlying_map_table_entry_t& e) { return e.key.tag == trw_empty && e.hash != kDeleted; }

}  // namespace

// Looks for key from slot hash % capacity onwards. A match gives found and leaves free at -1;
// otherwise free is the first erased or vacant slot passed, or -1 if there was none. With capacity
// 8 and hash 13 the walk starts at slot 5: if 5 is erased, 6 holds another key and 7 is vacant,
// the result is found -1, free 5.
ProbeResult probe(const trw_underlying_map_table_t* table, const trw_underlying_data_t& key, uint64_t hash,
                  int depth) {
  if (depth > kMaxKeyDepth) throw std::runtime_error("Map keys nested too deeply to compare");
  ProbeResult r{-1, -1};
  if (table == nullptr) return r;
  uint64_t capacity = table->capacity;
  uint64_t start = hash % capacity;
  uint64_t i = start;
  do {
    const trw_underlying_map_table_entry_t& e = table->slots[i];
    if (is_deleted(e)) {
      // Only the first reusable slot is remembered, and the walk goes on, since the key may have
      // been placed further along before this slot was erased.
      if (r.free < 0) r.free = static_cast<int64_t>(i);
    } else if (is_vacant(e)) {
      // A vacant slot ends the search: insertion would have used it before going past it, so the
      // key cannot lie beyond.
      if (r.free < 0) r.free = static_cast<int64_t>(i);
      return r;
    } else if (e.hash == hash && (e.key.tag == trw_string && key.tag == trw_string ? same_string(e.key, key)
                                                                                 : equal_values(e.key, key, depth))) {
      r.found = static_cast<int64_t>(i);
      r.free = -1;
      return r;
    }
    i = i + 1 == capacity ? 0 : i + 1;
  } while (i != start);
  // The walk came full circle without a vacant slot; free is then an erased slot, or -1 when every
  // slot is live.
  return r;
}

}  // namespace internals

namespace {

constexpr char kNullKey[] = "Cannot have a null key";

// Puts an entry of a key known to be absent into a table that has room
// (the caller grew it first).
uint64_t first_free(const trw_underlying_map_table_t* t, uint64_t hash) {
  // Takes erased slots as well as vacant ones, and ends only if the table has at least one slot
  // without a key.
  uint64_t i = hash % t->capacity;
  while (t->slots[i].key.tag != trw_empty) i = i + 1 == t->capacity ? 0 : i + 1;
  return i;
}

// Erased slots count as used because they lengthen probes just as live ones do. At capacity 8, six
// used slots pass (24 > 24 is false) and seven do not (28 > 24).
bool over_load_limit(const trw_underlying_map_table_t* t) { return 4 * (t->size + t->erasures) > 3 * t->capacity; }

// The new size follows the live entries alone, so a rebuild may only clear out erasures: 7 live
// entries ask for 16 slots, but 2 live and 5 erased ask for 8 again.
trw_underlying_map_t grow(trw_underlying_map_t m) {
  if (m.table == nullptr) return trw_allocate_map(8);
  return trw_reallocate_map(m, std::max<uint64_t>(8, 2 * m.table->size + 2));
}

}  // namespace

// The first iterator is the match, the second the slot a new entry could take; each is end when
// there is none, so a match always comes with end as second.
std::pair<map_t::const_iterator, map_t::const_iterator> map_t::find_for_insert(const data_t& key,
                                                                               uint64_t hash) const {
  internals::ProbeResult r = internals::probe(m_.table, key.raw(), hash, 0);
  uint64_t end = capacity();
  return {make<const_iterator>(r.found < 0 ? end : r.found), make<const_iterator>(r.free < 0 ? end : r.free)};
}

map_t::iterator map_t::find(const data_t& key) {
  internals::ProbeResult r = internals::probe(m_.table, key.raw(), hashes::hash(key), 0);
  return make<iterator>(r.found < 0 ? capacity() : r.found);
}

map_t::const_iterator map_t::find(const data_t& key) const {
  internals::ProbeResult r = internals::probe(m_.table, key.raw(), hashes::hash(key), 0);
  return make<const_iterator>(r.found < 0 ? capacity() : r.found);
}

// A key already present returns before any growth, leaving the table as it was. Testing free first
// also covers the map without a table, which over_load_limit could not read.
std::pair<uint64_t, bool> map_t::place(const data_t& key, uint64_t hash) {
  internals::ProbeResult r = internals::probe(m_.table, key.raw(), hash, 0);
  if (r.found >= 0) return {static_cast<uint64_t>(r.found), true};
  while (r.free < 0 || over_load_limit(m_.table)) {
    m_ = grow(m_);
    // The earlier free index belonged to the table just replaced.
    r = internals::probe(m_.table, key.raw(), hash, 0);
  }
  return {static_cast<uint64_t>(r.free), false};
}

std::pair<map_t::iterator, bool> map_t::insert(std::pair<data_t, data_t>&& entry, uint64_t hash) {
  auto [slot, present] = place(entry.first, hash);
  if (present) return {make<iterator>(slot), false};
  trw_underlying_map_table_entry_t& e = m_.table->slots[slot];
  e.hash = hash;
  // Ownership passes to the slot only here, after place, so a throw while probing or growing
  // leaves key and value with entry. The same holds when the key is present.
  e.key = entry.first.release();
  e.value = entry.second.release();
  ++m_.table->size;
  return {make<iterator>(slot), true};
}

// Of entries with equal keys the first one stays: {"a", 1} followed by {"a", 2} leaves 1.
map_t::map_t(std::initializer_list<std::pair<data_t, data_t>> entries) : m_{nullptr} {
  try {
    for (const auto& entry : entries) maybe_insert(std::pair<const data_t&, const data_t&>(entry.first, entry.second));
  } catch (...) {
    // No destructor runs for a map whose construction failed.
    trw_free_map(m_);
    throw;
  }
}

std::pair<map_t::iterator, bool> map_t::maybe_insert(std::pair<data_t, data_t>&& entry) {
  uint64_t hash = hashes::hash(entry.first);
  if (entry.first.empty()) throw std::runtime_error(kNullKey);
  return insert(std::move(entry), hash);
}

std::pair<map_t::iterator, bool> map_t::maybe_insert(std::pair<const data_t&, const data_t&> entry) {
  uint64_t hash = hashes::hash(entry.first);
  if (entry.first.empty()) throw std::runtime_error(kNullKey);
  // Probing before insert does so spares both deep copies when the key is already there.
  internals::ProbeResult r = internals::probe(m_.table, entry.first.raw(), hash, 0);
  if (r.found >= 0) return {make<iterator>(static_cast<uint64_t>(r.found)), false};
  // Copied before the table can be rebuilt: key or value may be an entry of
  // this very map, which a rebuild moves out of its slot.
  return insert(std::pair<data_t, data_t>(entry.first.copy(), entry.second.copy()), hash);
}

// An absent key gets an empty value. The slot is read through m_.table after the insertion, which
// may have replaced the table; a later rebuild leaves the returned reference stale.
data_t& map_t::operator[](data_t&& key) {
  auto result = maybe_insert(std::pair<data_t, data_t>(std::move(key), data_t()));
  return reinterpret_cast<data_t&>(m_.table->slots[result.first.index_].value);
}

void map_t::erase(const_iterator position) {
  if (position.map_ != this) details::iterator_check_failed(details::kDifferentMaps);
  position.check();
  trw_underlying_map_table_t* t = m_.table;
  // With the checks switched off a stale position may point anywhere; only
  // a live slot of the present table is erased.
  if (t == nullptr || position.index_ >= t->capacity) return;
  trw_underlying_map_table_entry_t& e = t->slots[position.index_];
  if (e.key.tag == trw_empty) return;
  data_t value(std::move(e.value));
  data_t key(std::move(e.key));
  // Marks the slot erased rather than vacant, so probes for keys placed beyond it do not stop
  // here.
  e.hash = 1;
  --t->size;
  // The sum of size and erasures stays the same, so erasing gives no room under the load limit
  // until a rebuild.
  ++t->erasures;
  // Locals are destroyed in reverse order, which would let the key go first; this drops the value
  // before it.
  value = data_t();
}

void map_t::set_name(const char* name) {
  if (name == nullptr) {
    if (m_.table != nullptr) {
      trw_free_string(m_.table->name);
      m_.table->name = nullptr;
    }
    return;
  }
  if (m_.table == nullptr) m_ = trw_allocate_map(8);
  // Copied before the old name is freed, since name may point to that very string.
  const char* copy = trw_copy_string(name);
  trw_free_string(m_.table->name);
  m_.table->name = copy;
}

map_t map_t::copy() const {
  trw_underlying_data_t v{};
  v.tag = trw_map;
  v.payload.map = m_;
  return map_t(trw_copy_data(v).payload.map);
}

bool map_t::operator==(const map_t& other) const {
  trw_underlying_data_t a{};
  a.tag = trw_map;
  a.payload.map = m_;
  trw_underlying_data_t b = a;
  b.payload.map = other.m_;
  return internals::equal_values(a, b, 0);
}

}  // namespace com::tarnwell::connectivity10_11_1

// Uses up the map it is given: entries and name move to the new table and the old one is freed. A
// slots value too small for the entries is made good by growing on the way, and 0 gives no table
// unless an entry or a name needs one.
extern "C" trw_underlying_map_t trw_reallocate_map(trw_underlying_map_t map, size_t slots) {
  using namespace com::tarnwell::connectivity10_11_1;
  trw_underlying_map_t fresh{nullptr};
  if (slots > 0) fresh = trw_allocate_map(std::max<size_t>(8, slots));
  trw_underlying_map_table_t* old = map.table;
  if (old == nullptr) return fresh;
  // Keys are unique already, so entries go to the first free slot of their
  // probe under the hash they keep: no key is hashed or compared again.
  for (uint64_t i = 0; i < old->capacity; ++i) {
    trw_underlying_map_table_entry_t& e = old->slots[i];
    if (e.key.tag == trw_empty) continue;
    while (fresh.table == nullptr || over_load_limit(fresh.table)) fresh = grow(fresh);
    trw_underlying_map_table_entry_t& to = fresh.table->slots[first_free(fresh.table, e.hash)];
    to = e;
    ++fresh.table->size;
    // Both tables now refer to the same contents; clearing the old slot leaves the new one as sole
    // owner before the old table is freed.
    e.key = trw_underlying_data_t{};
    e.value = trw_underlying_data_t{};
  }
  if (old->name != nullptr) {
    if (fresh.table == nullptr) fresh = trw_allocate_map(8);
    fresh.table->name = old->name;
    old->name = nullptr;
  }
  pools::free_map_table(old);
  return fresh;
}
