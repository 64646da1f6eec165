// list_t: the growable array of connectivity values. One pointer to a list
// table (trw_underlying_list_table_t); null is an empty list. The table
// starts at 2 slots and doubles by the size classes of trw_allocate_vector
// when full; it never shrinks.
//
// Iteration is checked: each step (dereference, advance) of an iterator
// requires the list's length to be what it was when the iterator was made,
// else std::runtime_error "Iterator invalidated by modifying list" (see
// iterator_check.h for VQ_SKIP_DATA_T_ITERATOR_CHECKS). Element access by
// index is not checked.
//
// Thread safety: a list, its iterators and its elements are used by one
// thread at a time.
#ifndef CONNECTIVITY_LIST_T_H
#define CONNECTIVITY_LIST_T_H

#include <cstddef>
#include <iterator>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "connectivity/data_t.h"
#include "connectivity/iterator_check.h"

namespace com::tarnwell::connectivity10_11_1 {

class list_t {
 public:
  template <bool Const>
  class _iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = data_t;
    using difference_type = std::ptrdiff_t;
    using reference = std::conditional_t<Const, const data_t&, data_t&>;
    using pointer = std::conditional_t<Const, const data_t*, data_t*>;

    _iterator() = default;
    // A mutable iterator converts to a read-only one.
    operator _iterator<true>() const { return _iterator<true>(list_, position_, length_); }

    reference operator*() const {
      check();
      return reinterpret_cast<reference>(list_->v_.table->slots[position_]);
    }
    pointer operator->() const { return &**this; }
    _iterator& operator++() {
      check();
      ++position_;
      return *this;
    }
    _iterator operator++(int) {
      _iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const _iterator& other) const { return position_ == other.position_; }

   private:
    friend class list_t;
    _iterator(const list_t* list, size_t position, size_t length)
        : list_(list), position_(position), length_(length) {}
    void check() const {
      if (list_->size() != length_) details::iterator_check_failed(details::kListModified);
    }

    const list_t* list_ = nullptr;
    size_t position_ = 0;
    size_t length_ = 0;
  };
  using iterator = _iterator<false>;
  using const_iterator = _iterator<true>;

  list_t() noexcept : v_{nullptr} {}
  // Takes over raw's table.
  explicit list_t(trw_underlying_vector_t raw) noexcept : v_(raw) {}
  list_t(list_t&& other) noexcept : v_(other.v_) { other.v_.table = nullptr; }
  list_t& operator=(list_t&& other) noexcept {
    if (this != &other) {
      // Freed last: other may live inside this list.
      trw_underlying_vector_t old = v_;
      v_ = other.v_;
      other.v_.table = nullptr;
      trw_free_vector(old);
    }
    return *this;
  }
  list_t(const list_t&) = delete;
  list_t& operator=(const list_t&) = delete;
  ~list_t() { trw_free_vector(v_); }

  // A deep copy in a table of max(2, size()) slots; never recurses on the
  // stack, however deep the elements.
  list_t copy() const;

  size_t size() const noexcept { return v_.table == nullptr ? 0 : v_.table->length; }
  bool empty() const noexcept { return size() == 0; }
  // Slots in the table; 0 without table.
  size_t capacity() const noexcept { return v_.table == nullptr ? 0 : v_.table->capacity; }

  // Moves value to the end, growing the table when it is full.
  void push_back(data_t&& value) {
    // Taken first: value may be an element of this list, which growing moves.
    trw_underlying_data_t raw = value.release();
    if (v_.table == nullptr || v_.table->length == v_.table->capacity) grow();
    v_.table->slots[v_.table->length++] = raw;
  }
  template <typename... Args>
  void emplace_back(Args&&... args) {
    push_back(data_t(std::forward<Args>(args)...));
  }

  // Checked access: std::runtime_error "Out of bounds" for an index at or
  // past size() (also for a list without table).
  data_t& at(size_t index) {
    if (index >= size()) throw std::runtime_error("Out of bounds");
    return (*this)[index];
  }
  const data_t& at(size_t index) const {
    if (index >= size()) throw std::runtime_error("Out of bounds");
    return (*this)[index];
  }

  // index < size().
  data_t& operator[](size_t index) noexcept { return reinterpret_cast<data_t&>(v_.table->slots[index]); }
  const data_t& operator[](size_t index) const noexcept {
    return reinterpret_cast<const data_t&>(v_.table->slots[index]);
  }

  iterator begin() { return iterator(this, 0, size()); }
  iterator end() { return iterator(this, size(), size()); }
  const_iterator begin() const { return const_iterator(this, 0, size()); }
  const_iterator end() const { return const_iterator(this, size(), size()); }

  const trw_underlying_vector_t& raw() const noexcept { return v_; }
  trw_underlying_vector_t release() noexcept {
    trw_underlying_vector_t v = v_;
    v_.table = nullptr;
    return v;
  }

 private:
  void grow() {
    size_t length = size();
    trw_underlying_vector_t grown = v_.table == nullptr ? trw_allocate_vector(2)
                                                        : trw_reallocate_vector(v_, length < 1 ? 2 : 2 * length);
    // Only the pointer is copied: assigning the whole returned struct makes
    // GCC 12 lose track of the member and warn at every destructor.
    v_.table = grown.table;
  }

  trw_underlying_vector_t v_;
};

inline data_t::data_t(list_t&& list) noexcept : d_{} {
  set(trw_list);
  d_.payload.list = list.release();
}

}  // namespace com::tarnwell::connectivity10_11_1

#endif
