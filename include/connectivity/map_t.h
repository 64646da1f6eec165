// map_t: the hash map of the connectivity data model, from values to values.
// Configuration is a map of maps and lists, and a message's metadata is a
// map. One pointer to a map table (trw_underlying_map_table_t); null is an
// empty map without name. The table is an open-addressing table in one block
// whose slots keep each key's 64-bit hash (hashes.h, seed 0x243fcaf1); it
// grows past a load of 0.75 (deleted slots counted) and never shrinks on
// erase. Keys may be of any kind but empty and custom; equal keys are one key
// (data_t::operator==). A map may carry a name (a ROZ type name), which shows
// in its text form and takes part in equality.
//
// Iteration follows the slots, not the order of insertion. Iterators are
// checked: dereferencing or advancing one after its map gained or lost a key
// or was rebuilt throws std::runtime_error "Iterator invalidated by modifying
// map" (changing the value of an existing key does not count); comparing
// iterators of different maps, or erasing through another map's iterator,
// throws "Invalid comparison of iterators into different maps". See
// iterator_check.h for VQ_SKIP_DATA_T_ITERATOR_CHECKS.
//
// Other failures: a custom key (or one holding a custom value) throws "Cannot
// use custom values as a key", an empty key "Cannot have a null key"; the map
// is then unchanged.
//
// Thread safety: a map, its iterators and the values in it are used by one
// thread at a time.
#ifndef CONNECTIVITY_MAP_T_H
#define CONNECTIVITY_MAP_T_H

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <type_traits>
#include <utility>

#include "connectivity/data_t.h"
#include "connectivity/iterator_check.h"

namespace com::tarnwell::connectivity10_11_1 {

class map_t {
 public:
  // What an iterator yields: the slot's key (read-only) and value.
  struct pair {
    const data_t first;
    data_t second;
  };

  template <typename Entry>
  class _iterator {
   public:
    static constexpr bool kConst = std::is_const_v<Entry>;
    using iterator_category = std::forward_iterator_tag;
    using value_type = pair;
    using difference_type = std::ptrdiff_t;
    using reference = std::conditional_t<kConst, const pair&, pair&>;
    using pointer = std::conditional_t<kConst, const pair*, pair*>;

    _iterator() = default;
    // A mutable iterator converts to a read-only one.
    operator _iterator<const trw_underlying_map_table_entry_t>() const {
      return {map_, slots_, capacity_, index_, size_};
    }

    reference operator*() const {
      check();
      return reinterpret_cast<reference>(slots_[index_].key);
    }
    pointer operator->() const { return &**this; }
    _iterator& operator++() {
      check();
      index_ = next_live(slots_, capacity_, index_ + 1);
      return *this;
    }
    _iterator operator++(int) {
      _iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const _iterator& other) const {
      if (map_ != other.map_) details::iterator_check_failed(details::kDifferentMaps);
      return index_ == other.index_;
    }

   private:
    friend class map_t;
    template <typename>
    friend class _iterator;
    _iterator(const map_t* map, Entry* slots, uint64_t capacity, uint64_t index, uint64_t size)
        : map_(map), slots_(slots), capacity_(capacity), index_(index), size_(size) {}
    void check() const {
      if (!map_->matches(slots_, capacity_, size_)) details::iterator_check_failed(details::kMapModified);
    }

    const map_t* map_ = nullptr;
    Entry* slots_ = nullptr;  // the table's first slot when made; null without table
    uint64_t capacity_ = 0;   // also the end index
    uint64_t index_ = 0;
    uint64_t size_ = 0;
  };
  using iterator = _iterator<trw_underlying_map_table_entry_t>;
  using const_iterator = _iterator<const trw_underlying_map_table_entry_t>;

  map_t() noexcept : m_{nullptr} {}
  // Deep copies of the pairs, in list order; a repeated key keeps its first
  // value and the later pairs with it are left out.
  map_t(std::initializer_list<std::pair<data_t, data_t>> entries);
  // Takes over raw's table.
  explicit map_t(trw_underlying_map_t raw) noexcept : m_(raw) {}
  map_t(map_t&& other) noexcept : m_(other.m_) { other.m_.table = nullptr; }
  map_t& operator=(map_t&& other) noexcept {
    if (this != &other) {
      // Freed last: other may live inside this map.
      trw_underlying_map_t old = m_;
      m_ = other.m_;
      other.m_.table = nullptr;
      trw_free_map(old);
    }
    return *this;
  }
  map_t(const map_t&) = delete;
  map_t& operator=(const map_t&) = delete;
  ~map_t() { trw_free_map(m_); }

  size_t size() const noexcept { return m_.table == nullptr ? 0 : m_.table->size; }
  bool empty() const noexcept { return size() == 0; }
  // Slots in the table; 0 without table.
  size_t capacity() const noexcept { return m_.table == nullptr ? 0 : m_.table->capacity; }

  // The name, or null.
  const char* name() const noexcept { return m_.table == nullptr ? nullptr : m_.table->name; }
  // Gives the map a copy of name (null removes it), making a table if needed.
  void set_name(const char* name);

  iterator begin() { return make<iterator>(first_live()); }
  iterator end() { return make<iterator>(capacity()); }
  const_iterator begin() const { return make<const_iterator>(first_live()); }
  const_iterator end() const { return make<const_iterator>(capacity()); }

  // The probe for key with its hash: the key's position or end(), and the
  // position where it would be inserted or end() (no table, or a full one).
  std::pair<const_iterator, const_iterator> find_for_insert(const data_t& key, uint64_t hash) const;
  // key's position, or end().
  iterator find(const data_t& key);
  const_iterator find(const data_t& key) const;

  // Inserts entry under hash (the key's hash, seed 0x243fcaf1) when its key
  // is absent and moves it in; otherwise returns the existing position and
  // false, leaving entry untouched. The key must be neither empty nor custom.
  std::pair<iterator, bool> insert(std::pair<data_t, data_t>&& entry, uint64_t hash);
  // As insert, with the hash computed here; refuses empty and custom keys.
  std::pair<iterator, bool> maybe_insert(std::pair<data_t, data_t>&& entry);
  // As insert, copying key and value only when the key is new.
  std::pair<iterator, bool> maybe_insert(std::pair<const data_t&, const data_t&> entry);
  // The value under key, inserting an empty value when the key is absent.
  // On failure the key is released.
  data_t& operator[](data_t&& key);
  // Removes the entry at position; end() removes nothing.
  void erase(const_iterator position);

  // A deep copy with the same name; never recurses on the stack.
  map_t copy() const;
  // Same size, same name and equal values under equal keys, whatever the
  // slot order.
  bool operator==(const map_t& other) const;

  const trw_underlying_map_t& raw() const noexcept { return m_; }
  trw_underlying_map_t release() noexcept {
    trw_underlying_map_t m = m_;
    m_.table = nullptr;
    return m;
  }

 private:
  // key's slot and true when present; otherwise, after growing as needed,
  // the slot to fill and false.
  std::pair<uint64_t, bool> place(const data_t& key, uint64_t hash);

  template <typename It>
  It make(uint64_t index) const {
    trw_underlying_map_table_t* t = m_.table;
    if (t == nullptr) return It(this, nullptr, 0, 0, 0);
    return It(this, t->slots, t->capacity, index, t->size);
  }
  uint64_t first_live() const noexcept {
    return m_.table == nullptr ? 0 : next_live(m_.table->slots, m_.table->capacity, 0);
  }
  static uint64_t next_live(const trw_underlying_map_table_entry_t* slots, uint64_t capacity, uint64_t i) noexcept {
    while (i < capacity && slots[i].key.tag == trw_empty) ++i;
    return i;
  }
  bool matches(const trw_underlying_map_table_entry_t* slots, uint64_t capacity, uint64_t size) const noexcept {
    const trw_underlying_map_table_t* t = m_.table;
    if (t == nullptr) return slots == nullptr && size == 0;
    return t->slots == slots && t->capacity == capacity && t->size == size;
  }

  trw_underlying_map_t m_;
};

static_assert(sizeof(map_t::pair) == 2 * sizeof(data_t));

inline data_t::data_t(map_t&& map) noexcept : d_{} {
  set(trw_map);
  d_.payload.map = map.release();
}

}  // namespace com::tarnwell::connectivity10_11_1

#endif
