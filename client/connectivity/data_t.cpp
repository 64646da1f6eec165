// Release, deep copy and equality of connectivity values, as walks with
// their own frame stacks (no recursion on the thread's stack).
#include "connectivity/data_t.h"

#include <cmath>
#include <cstring>
#include <stdexcept>

#include "DataInternals.h"
#include "DataPools.h"
#include "connectivity/hashes.h"

namespace com::tarnwell::connectivity10_11_1 {

namespace internals {

namespace {

// ---- Release ----

void release_leaf(const trw_underlying_data_t& v) noexcept {
  switch (v.tag) {
    case trw_string: trw_free_string(v.payload.string); break;
    case trw_buffer: trw_free_buffer(v.payload.buffer); break;
    case trw_custom: trw_free_custom(v.payload.custom); break;
    default: break;
  }
}

struct ReleaseFrame {
  trw_underlying_data_t container;
  uint64_t next;  // lists: element index; maps: 2 * slot + (0 value, 1 key)
};

// ---- Copy ----

trw_underlying_data_t copy_leaf(const trw_underlying_data_t& v) {
  trw_underlying_data_t r{};
  r.tag = v.tag;
  switch (v.tag) {
    case trw_empty: break;
    case trw_boolean: r.payload.boolean = v.payload.boolean; break;
    case trw_float:
    case trw_integer:
    case trw_decimal:
    case trw_borrowed_string: r.payload.raw = v.payload.raw; break;
    case trw_string: r.payload.string = trw_internal_copy_string(v.payload.string); break;
    case trw_buffer: r.payload.buffer = trw_copy_buffer(v.payload.buffer); break;
    case trw_custom: r.payload.custom = trw_copy_custom(v.payload.custom, false); break;
    default: break;  // invalid tags keep the tag with a zero payload
  }
  return r;
}

// An empty container of src's kind, sized for all of src's entries so that
// filling it never rebuilds the table (its slots stay where they are).
trw_underlying_data_t empty_like(const trw_underlying_data_t& src) {
  trw_underlying_data_t r{};
  r.tag = src.tag;
  if (src.tag == trw_list) {
    const trw_underlying_list_table_t* t = src.payload.list.table;
    r.payload.list = trw_allocate_vector(t == nullptr ? 2 : t->length);
    return r;
  }
  const trw_underlying_map_table_t* t = src.payload.map.table;
  uint64_t size = t == nullptr ? 0 : t->size;
  const char* name = t == nullptr ? nullptr : t->name;
  if (size == 0 && name == nullptr) return r;
  // The capacity that insertion would end with: max(8, size) rounded up to
  // a power of two, doubled when size - 1 entries already pass the load limit.
  trw_underlying_map_t m = trw_allocate_map(size);
  if (size > 0 && 4 * (size - 1) > 3 * m.table->capacity) {
    pools::free_map_table(m.table);
    m = trw_allocate_map(2 * size);
  }
  if (name != nullptr) m.table->name = trw_copy_string(name);
  r.payload.map = m;
  return r;
}

// Copies src into dst: a leaf at once, a container as an empty table plus a
// frame that fills it.
struct CopyFrame {
  const trw_underlying_data_t* src;
  trw_underlying_data_t* dst;
  uint64_t next;
};

void start_copy(const trw_underlying_data_t& src, trw_underlying_data_t* dst, WorkStack<CopyFrame>& stack) {
  if (is_container(src.tag)) {
    *dst = empty_like(src);
    stack.push({&src, dst, 0});
  } else {
    *dst = copy_leaf(src);
  }
}

// ---- Equality ----

bool leaf_equal(const trw_underlying_data_t& a, const trw_underlying_data_t& b) {
  switch (a.tag) {
    case trw_empty: return true;
    case trw_boolean: return a.payload.boolean == b.payload.boolean;
    case trw_float: return a.payload.fp == b.payload.fp;
    case trw_integer:
    case trw_decimal: return a.payload.raw == b.payload.raw;
    case trw_string:
    case trw_borrowed_string: return std::strcmp(a.payload.string, b.payload.string) == 0;
    case trw_buffer: {
      const trw_underlying_buffer_t* x = a.payload.buffer;
      const trw_underlying_buffer_t* y = b.payload.buffer;
      uint64_t n = x == nullptr ? 0 : x->length;
      if (n != (y == nullptr ? 0 : y->length)) return false;
      return n == 0 || std::memcmp(x->bytes, y->bytes, n) == 0;
    }
    default: return false;  // custom values and invalid tags equal nothing
  }
}

// Sizes and names of two containers of the same kind.
bool shallow_equal(const trw_underlying_data_t& a, const trw_underlying_data_t& b) {
  if (a.tag == trw_list) {
    const trw_underlying_list_table_t* x = a.payload.list.table;
    const trw_underlying_list_table_t* y = b.payload.list.table;
    return (x == nullptr ? 0 : x->length) == (y == nullptr ? 0 : y->length);
  }
  const trw_underlying_map_table_t* x = a.payload.map.table;
  const trw_underlying_map_table_t* y = b.payload.map.table;
  if ((x == nullptr ? 0 : x->size) != (y == nullptr ? 0 : y->size)) return false;
  const char* nx = x == nullptr ? nullptr : x->name;
  const char* ny = y == nullptr ? nullptr : y->name;
  if (nx == nullptr || ny == nullptr) return nx == ny;
  return std::strcmp(nx, ny) == 0;
}

struct EqualFrame {
  const trw_underlying_data_t* a;
  const trw_underlying_data_t* b;
  uint64_t next;
};

}  // namespace

void release_value(trw_underlying_data_t value) noexcept {
  if (!is_container(value.tag)) {
    release_leaf(value);
    return;
  }
  WorkStack<ReleaseFrame> stack;
  stack.push({value, 0});
  while (!stack.empty()) {
    ReleaseFrame& f = stack.top();
    trw_underlying_data_t child;
    if (f.container.tag == trw_list) {
      trw_underlying_list_table_t* t = f.container.payload.list.table;
      if (t == nullptr || f.next >= t->length) {
        if (t != nullptr) pools::free_list_table(t);
        stack.pop();
        continue;
      }
      child = t->slots[f.next++];
    } else {
      trw_underlying_map_table_t* t = f.container.payload.map.table;
      if (t == nullptr || f.next >= 2 * t->capacity) {
        if (t != nullptr) {
          trw_free_string(t->name);
          pools::free_map_table(t);
        }
        stack.pop();
        continue;
      }
      trw_underlying_map_table_entry_t& e = t->slots[f.next / 2];
      if (e.key.tag == trw_empty) {
        f.next += 2;
        continue;
      }
      child = f.next % 2 == 0 ? e.value : e.key;
      ++f.next;
    }
    if (is_container(child.tag)) {
      stack.push({child, 0});
    } else {
      release_leaf(child);
    }
  }
}

namespace {

// Builds the copy of value in result, which must start empty.
void fill_copy(const trw_underlying_data_t& value, trw_underlying_data_t& result) {
  WorkStack<CopyFrame> stack;
  start_copy(value, &result, stack);
  while (!stack.empty()) {
    CopyFrame& f = stack.top();
    if (f.src->tag == trw_list) {
      const trw_underlying_list_table_t* s = f.src->payload.list.table;
      if (s == nullptr || f.next >= s->length) {
        stack.pop();
        continue;
      }
      trw_underlying_list_table_t* d = f.dst->payload.list.table;
      const trw_underlying_data_t& element = s->slots[f.next++];
      start_copy(element, &d->slots[d->length++], stack);
      continue;
    }
    const trw_underlying_map_table_t* s = f.src->payload.map.table;
    uint64_t i = f.next;
    while (s != nullptr && i < s->capacity && s->slots[i].key.tag == trw_empty) ++i;
    if (s == nullptr || i >= s->capacity) {
      stack.pop();
      continue;
    }
    f.next = i + 1;
    // Source keys are unique, so each entry goes to the first free slot of
    // its probe sequence in the fresh table, under the hash the source keeps.
    const trw_underlying_map_table_entry_t& from = s->slots[i];
    trw_underlying_map_table_t* d = f.dst->payload.map.table;
    uint64_t mask = d->capacity - 1;
    uint64_t j = from.hash & mask;
    while (d->slots[j].key.tag != trw_empty) j = (j + 1) & mask;
    trw_underlying_map_table_entry_t& to = d->slots[j];
    to.hash = from.hash;
    ++d->size;
    // The key first: once it is in, the slot is live and releasing the
    // copy reaches whatever its value already holds.
    start_copy(from.key, &to.key, stack);
    start_copy(from.value, &to.value, stack);
  }
}

}  // namespace

trw_underlying_data_t copy_value(const trw_underlying_data_t& value) {
  trw_underlying_data_t result{};
  // Only a custom object's copier can throw. Every slot of the copy is then
  // a whole value or still empty, so the copy so far is released as any
  // value would be, and the exception goes on.
  try {
    fill_copy(value, result);
  } catch (...) {
    release_value(result);
    throw;
  }
  return result;
}

bool equal_values(const trw_underlying_data_t& a, const trw_underlying_data_t& b, int depth) {
  if (a.tag != b.tag) return false;
  if (!is_container(a.tag)) return leaf_equal(a, b);
  if (!shallow_equal(a, b)) return false;
  WorkStack<EqualFrame> stack;
  stack.push({&a, &b, 0});
  while (!stack.empty()) {
    EqualFrame& f = stack.top();
    const trw_underlying_data_t* x;
    const trw_underlying_data_t* y;
    if (f.a->tag == trw_list) {
      const trw_underlying_list_table_t* ta = f.a->payload.list.table;
      if (ta == nullptr || f.next >= ta->length) {
        stack.pop();
        continue;
      }
      x = &ta->slots[f.next];
      y = &f.b->payload.list.table->slots[f.next];
      ++f.next;
    } else {
      const trw_underlying_map_table_t* ta = f.a->payload.map.table;
      uint64_t i = f.next;
      while (ta != nullptr && i < ta->capacity && ta->slots[i].key.tag == trw_empty) ++i;
      if (ta == nullptr || i >= ta->capacity) {
        stack.pop();
        continue;
      }
      f.next = i + 1;
      const trw_underlying_map_table_t* tb = f.b->payload.map.table;
      const trw_underlying_data_t& key = ta->slots[i].key;
      ProbeResult r = probe(tb, key, hash_value(key, hashes::kSeed), depth + 1);
      if (r.found < 0) return false;
      x = &ta->slots[i].value;
      y = &tb->slots[r.found].value;
    }
    if (x->tag != y->tag) return false;
    if (!is_container(x->tag)) {
      if (!leaf_equal(*x, *y)) return false;
    } else {
      if (!shallow_equal(*x, *y)) return false;
      stack.push({x, y, 0});
    }
  }
  return true;
}

}  // namespace internals

void data_t::release_payload(trw_underlying_data_t raw) noexcept { internals::release_value(raw); }

void data_t::null_text() {
  throw std::runtime_error(
      "Cannot use a null char* as a data_t value (consider using an empty data_t() instead)");
}

bool data_t::operator==(const data_t& other) const { return internals::equal_values(d_, other.d_, 0); }

}  // namespace com::tarnwell::connectivity10_11_1

extern "C" trw_underlying_data_t trw_copy_data(trw_underlying_data_t value) {
  return com::tarnwell::connectivity10_11_1::internals::copy_value(value);
}
