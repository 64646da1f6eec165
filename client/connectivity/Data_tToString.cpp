// The text form of connectivity values, written with a frame stack so that
// nesting depth costs heap, not thread stack.
#include "connectivity/Data_tToString.h"

#include <charconv>
#include <cmath>
#include <new>
#include <string>
#include <type_traits>

#include "DataInternals.h"
#include "platform/Decimal64.h"
#include "vqcommon/vq_memory.h"

namespace com::tarnwell::connectivity10_11_1 {

namespace {

using internals::is_container;

// The shortest text that reads back as d, as one digit, optional further
// digits after ".", then "E" and the exponent: 1E0, 1.5E-1, -2.5E2, 0E0.
void append_float(std::string& out, double d) {
  // NaN and the infinities must leave before the scan for 'e' below: to_chars writes them without
  // an exponent, so the scan would run past the text.
  if (std::isnan(d)) {
    out += "NaN";
    return;
  }
  if (std::isinf(d)) {
    out += d < 0 ? "-Infinity" : "Infinity";
    return;
  }
  char buf[48];
  char* end = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific).ptr;
  // to_chars writes e.g. "1.5e-01": keep the mantissa, then E, the sign when
  // negative and the exponent without leading zeros.
  char* e = buf;
  while (*e != 'e') ++e;
  out.append(buf, e);
  out += 'E';
  const char* p = e + 1;
  if (*p == '-') out += '-';
  if (*p == '-' || *p == '+') ++p;
  while (p + 1 < end && *p == '0') ++p;
  // The zero-skipping loop stops before the last digit, so an exponent of zero keeps one: 150.0
  // goes from "1.5e+02" to 1.5E2, and 0.0 from "0e+00" to 0E0.
  out.append(p, static_cast<size_t>(end - p));
}

void append_buffer(std::string& out, const trw_underlying_buffer_t* b) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += '[';
  // A null buffer prints like an empty one, as []; the bytes 10 and 255 print as [0x0A,0xFF].
  uint64_t n = b == nullptr ? 0 : b->length;
  for (uint64_t i = 0; i < n; ++i) {
    if (i > 0) out += ',';
    unsigned char c = b->bytes[i];
    out += "0x";
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  out += ']';
}

void append_leaf(std::string& out, const trw_underlying_data_t& v) {
  switch (v.tag) {
    case trw_boolean: out += v.payload.boolean != 0 ? "true" : "false"; break;
    case trw_float: append_float(out, v.payload.fp); break;
    case trw_integer: {
      char buf[24];
      // to_chars adds no terminator, so the end it returns bounds the append; the longest int64_t
      // text has 20 characters and fits.
      out.append(buf, std::to_chars(buf, buf + sizeof buf, v.payload.integer).ptr);
      break;
    }
    case trw_decimal: {
      char buf[decimal64::kMaxTextSize];
      decimal64::fromBits(v.payload.decimal.d).toString(buf);
      out += buf;
      break;
    }
    case trw_string:
    // Strings go in without quotes or escapes, so the string 1 and the integer 1 look alike and
    // the result cannot be reliably parsed back.
    case trw_borrowed_string: out += v.payload.string; break;
    case trw_buffer: append_buffer(out, v.payload.buffer); break;
    case trw_custom: out += "(custom)"; break;
    default: out += "(null)"; break;  // empty and invalid tags
  }
}

struct TextFrame {
  // Borrowed: points at the caller's value or into a parent's slots, so the tree must not change
  // during the walk.
  const trw_underlying_data_t* container;
  uint64_t next;  // lists: element index; maps: 2 * slot + (0 key, 1 value)
  bool wrote;     // maps: an entry has been written
};

// Writes the opening of v (or all of a leaf) and pushes a container.
void open(std::string& out, const trw_underlying_data_t& v, internals::WorkStack<TextFrame>& stack) {
  if (v.tag == trw_list) {
    out += '[';
  } else if (v.tag == trw_map) {
    // A null table is an empty map and prints as {}; a named table puts its name and a colon
    // before the brace.
    const trw_underlying_map_table_t* t = v.payload.map.table;
    if (t != nullptr && t->name != nullptr) {
      out += t->name;
      out += ':';
    }
    out += '{';
  } else {
    append_leaf(out, v);
    return;
  }
  // The frame keeps the address of v, not a copy, so v has to outlive the walk.
  stack.push({&v, 0, false});
}

std::string text_of(const trw_underlying_data_t& value) {
  std::string out;
  internals::WorkStack<TextFrame> stack;
  // A leaf pushes no frame, so the loop is skipped and the leaf's text is the whole result.
  open(out, value, stack);
  while (!stack.empty()) {
    // Do not use f after a call to open: a push may grow the heap part of the stack and move the
    // frames. That is why next and wrote are updated before the new frame is pushed.
    TextFrame& f = stack.top();
    if (f.container->tag == trw_list) {
      const trw_underlying_list_table_t* t = f.container->payload.list.table;
      if (t == nullptr || f.next >= t->length) {
        out += ']';
        stack.pop();
        continue;
      }
      if (f.next > 0) out += ',';
      open(out, t->slots[f.next++], stack);
      continue;
    }
    const trw_underlying_map_table_t* t = f.container->payload.map.table;
    // Even positions stand for keys and odd ones for values: slot 3 has its key at 6 and its value
    // at 7. Slots with an empty key are passed over two positions at a time, and entries come out
    // in slot order.
    if (f.next % 2 == 0) {
      while (t != nullptr && f.next < 2 * t->capacity && t->slots[f.next / 2].key.tag == trw_empty) f.next += 2;
      if (t == nullptr || f.next >= 2 * t->capacity) {
        out += '}';
        stack.pop();
        continue;
      }
      // Unlike in a list, next cannot tell whether a comma is due, because empty slots may come
      // before the first entry.
      if (f.wrote) out += ',';
      f.wrote = true;
      // The old position picks the slot, 6 / 2 = 3, and the increment to 7 sends this frame to the
      // value branch next time. A key that is itself a container is written out in full before
      // that.
      open(out, t->slots[f.next++ / 2].key, stack);
    } else {
      out += ':';
      open(out, t->slots[f.next++ / 2].value, stack);
    }
  }
  return out;
}

// Wraps a raw list or map handle so that the typed overloads can share text_of. Just the handle is
// copied, and the temporary lives until text_of returns, which the frame pointing at it relies on.
template <typename Handle>
trw_underlying_data_t as_data(uint32_t tag, Handle handle) {
  trw_underlying_data_t v{};
  v.tag = tag;
  if constexpr (std::is_same_v<Handle, trw_underlying_vector_t>) v.payload.list = handle;
  else if constexpr (std::is_same_v<Handle, trw_underlying_map_t>) v.payload.map = handle;
  return v;
}

}  // namespace

std::string Data_tToString::operator()() const { return "(null)"; }
std::string Data_tToString::operator()(bool b) const { return b ? "true" : "false"; }

std::string Data_tToString::operator()(double d) const {
  std::string out;
  append_float(out, d);
  return out;
}

std::string Data_tToString::operator()(int64_t i) const { return std::to_string(i); }

std::string Data_tToString::operator()(trw_underlying_decimal_t d) const {
  char buf[decimal64::kMaxTextSize];
  decimal64::fromBits(d.d).toString(buf);
  return buf;
}

// text must not be null, since a std::string is built from it.
std::string Data_tToString::operator()(const char* text) const { return text; }
std::string Data_tToString::operator()(const list_t& list) const { return text_of(as_data(trw_list, list.raw())); }
std::string Data_tToString::operator()(const map_t& map) const { return text_of(as_data(trw_map, map.raw())); }

std::string Data_tToString::operator()(const buffer_t& buffer) const {
  std::string out;
  append_buffer(out, buffer.raw());
  return out;
}

std::string Data_tToString::operator()(const trw_underlying_custom_t&) const { return "(custom)"; }

}  // namespace com::tarnwell::connectivity10_11_1

// The value is read and not released, so it stays the caller's.
extern "C" trw_underlying_data_t trw_data_to_string(trw_underlying_data_t value) {
  trw_underlying_data_t result{};
  result.tag = trw_string;
  try {
    std::string text = com::tarnwell::connectivity10_11_1::text_of(value);
    // text ends with this block, so the result needs its own copy of the characters.
    result.payload.string = trw_copy_string(text.c_str());
  } catch (const std::bad_alloc&) {
    vq_outOfMemory();
  }
  return result;
}
