// data_t: the one value of the connectivity data model, in which events,
// metadata, configuration, status values and plug-in arguments pass between
// the engine, the plug-ins and the bridges. It is a tagged union of eleven
// kinds (trw_data_tag) and is layout-identical to trw_underlying_data_t, so
// it passes to and from the C layer without conversion.
//
// Ownership: a data_t owns its payload (strings hold one reference, lists,
// maps, buffers are owned, custom values hold one reference to their holder)
// and releases it when destroyed. Texts given to it are copied; lists, maps,
// buffers and custom values are moved in. Moving copies the 16 bytes and
// leaves the source empty. copy() is a deep copy (trw_copy_data).
//
// Including this header gives the whole class layer: list_t, map_t,
// buffer_t and custom_t.
//
// Thread safety: a value is used by one thread at a time; hand it to another
// thread whole (moved) or as a deep copy. Reads from several threads at once
// are allowed as trw_data.h says.
#ifndef CONNECTIVITY_DATA_T_H
#define CONNECTIVITY_DATA_T_H

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

#include "connectivity/trw_data.h"

namespace com::tarnwell::connectivity10_11_1 {

class list_t;
class map_t;
class buffer_t;
template <typename T>
class custom_t;

static_assert(std::is_same_v<int64_t, long>, "integers are held as long");

class data_t {
 public:
  // Kind display names by tag; tag 10 reads as a string.
  static constexpr const char* type_names[11] = {"empty",  "boolean", "double", "integer", "decimal", "string",
                                                 "list",   "map",     "buffer", "custom",  "string"};

  data_t() noexcept : d_{} {}
  template <std::same_as<bool> B>
  data_t(B b) noexcept : d_{} {
    set(trw_boolean);
    d_.payload.boolean = b ? 1 : 0;
  }
  template <std::integral I>
    requires(!std::same_as<I, bool>)
  data_t(I i) noexcept : d_{} {
    set(trw_integer);
    d_.payload.integer = static_cast<int64_t>(i);
  }
  template <std::floating_point F>
  data_t(F f) noexcept : d_{} {
    set(trw_float);
    d_.payload.fp = static_cast<double>(f);
  }
  data_t(trw_underlying_decimal_t d) noexcept : d_{} {
    set(trw_decimal);
    d_.payload.decimal = d;
  }
  // A new string block holding a copy of text. A null text throws
  // std::runtime_error: an absent value is the empty data_t().
  data_t(const char* text) : d_{} {
    if (text == nullptr) null_text();
    set(trw_string);
    d_.payload.string = trw_copy_string(text);
  }
  // A new string block of the first length bytes of text.
  data_t(const char* text, size_t length) : d_{} {
    if (text == nullptr) null_text();
    set(trw_string);
    d_.payload.string = trw_copy_partial_string(text, length);
  }
  data_t(const std::string& text) : data_t(text.c_str()) {}
  data_t(std::nullptr_t) = delete;
  data_t(list_t&& list) noexcept;
  data_t(map_t&& map) noexcept;
  data_t(buffer_t&& buffer) noexcept;
  template <typename T>
  data_t(custom_t<T>&& custom) noexcept;
  // Takes over raw's payload; raw is left empty.
  explicit data_t(trw_underlying_data_t&& raw) noexcept : d_(raw) { raw = trw_underlying_data_t{}; }

  // A borrowed string: text is neither copied nor freed and must outlive
  // this value and every copy of it.
  static data_t borrowed(const char* text) noexcept {
    data_t v;
    v.set(trw_borrowed_string);
    v.d_.payload.string = text;
    return v;
  }

  data_t(data_t&& other) noexcept : d_(other.d_) { other.d_ = trw_underlying_data_t{}; }
  data_t& operator=(data_t&& other) noexcept {
    if (this != &other) {
      trw_underlying_data_t old = d_;
      d_ = other.d_;
      other.d_ = trw_underlying_data_t{};
      if (old.tag >= trw_string && old.tag <= trw_custom) release_payload(old);
    }
    return *this;
  }
  data_t(const data_t&) = delete;
  data_t& operator=(const data_t&) = delete;

  ~data_t() {
    if (d_.tag >= trw_string && d_.tag <= trw_custom) release_payload(d_);
  }

  // A deep copy; never recurses on the stack.
  data_t copy() const { return data_t(trw_copy_data(d_)); }

  trw_data_tag type() const noexcept { return static_cast<trw_data_tag>(d_.tag); }
  bool empty() const noexcept { return d_.tag == trw_empty; }
  const trw_underlying_data_t& raw() const noexcept { return d_; }
  // Hands the payload to the caller and leaves this value empty.
  trw_underlying_data_t release() noexcept {
    trw_underlying_data_t r = d_;
    d_ = trw_underlying_data_t{};
    return r;
  }

  // Deep equality: same kind and equal content (an owned and a borrowed
  // string never compare equal; NaN differs from itself; custom values equal
  // nothing). Throws std::runtime_error only for data nested too deeply
  // through map keys to compare.
  bool operator==(const data_t& other) const;

  // Calls the visitor's operation for the kind and returns its result
  // (Visitor::result_type): v() for empty and invalid tags, then bool&,
  // double&, long&, trw_underlying_decimal_t&, const char*& (tags 5 and 10),
  // list_t&, map_t&, buffer_t&, trw_underlying_custom_t& (const-qualified in
  // the const form).
  template <typename Visitor>
  typename std::remove_reference_t<Visitor>::result_type apply_visitor(Visitor&& v) {
    return dispatch(*this, v);
  }
  template <typename Visitor>
  typename std::remove_reference_t<Visitor>::result_type apply_visitor(Visitor&& v) const {
    return dispatch(*this, v);
  }

 private:
  void set(trw_data_tag tag) noexcept { d_.tag = tag; }
  [[noreturn]] static void null_text();

  // Releases what raw owns, however deeply nested, without recursion.
  static void release_payload(trw_underlying_data_t raw) noexcept;

  template <typename Self, typename Visitor>
  static typename std::remove_reference_t<Visitor>::result_type dispatch(Self& self, Visitor& v) {
    constexpr bool c = std::is_const_v<Self>;
    auto& p = self.d_.payload;
    switch (self.d_.tag) {
      case trw_boolean:
        return v(reinterpret_cast<std::conditional_t<c, const bool&, bool&>>(p.boolean));
      case trw_float:
        return v(p.fp);
      case trw_integer:
        return v(p.integer);
      case trw_decimal:
        return v(p.decimal);
      case trw_string:
      case trw_borrowed_string:
        return v(p.string);
      case trw_list:
        return v(reinterpret_cast<std::conditional_t<c, const list_t&, list_t&>>(p.list));
      case trw_map:
        return v(reinterpret_cast<std::conditional_t<c, const map_t&, map_t&>>(p.map));
      case trw_buffer:
        return v(reinterpret_cast<std::conditional_t<c, const buffer_t&, buffer_t&>>(p.buffer));
      case trw_custom:
        return v(p.custom);
      default:
        return v();
    }
  }

  trw_underlying_data_t d_;
};

static_assert(sizeof(data_t) == sizeof(trw_underlying_data_t));

}  // namespace com::tarnwell::connectivity10_11_1

namespace com::tarnwell {
namespace connectivity = connectivity10_11_1;
}

#include "connectivity/buffer_t.h"
#include "connectivity/custom_t.h"
#include "connectivity/list_t.h"
#include "connectivity/map_t.h"

#endif
