// epl_binding: how the member functions of a C++ ROZ plug-in class become
// ROZ methods (part of the header library epl_plugin.h): the method table
// MethodData<T> that the class's static initialize fills, the signature
// texts generated from the member functions' types, and one wrapper per
// member function that converts the engine's argument list into a call and
// the result back into a value.
//
//   static void initialize(MethodData<MyPlugin>& methods) {
//     methods.add<&MyPlugin::prepare>("prepare");                // generated
//     methods.add<&MyPlugin::rows>("rows", "action<chunk, string> returns sequence<string>@");
//   }
//
// Generated signatures: "action<" + the parameters' ROZ type names joined
// by "," (no blanks) + ">", then " returns " + the result's for a member
// function that returns a value. Types and names: const char* "string"
// (std::string as a result too), long "integer", bool "boolean", double
// "float", custom_t<X> (by constant reference as a parameter) "chunk";
// data_t and list_t (constant references, or results by value) need an
// explicit text.
//
// A wrapper reads element i of the argument list for parameter i, in order
// (list_t::at: "Out of bounds" past the end; element i + 1 is not read once
// element i fails), with the data model's typed gets (an integer is never
// read as a double), calls the member function and converts its result:
// void empty, numbers and booleans as themselves, texts as owned copies
// (a null const char* throws the data model's null-text error), custom_t,
// list_t and data_t moved. Elements past the parameters are ignored.
//
// Thread safety: no state; wrappers run on any number of engine threads.
#ifndef EPLPLUGIN_EPL_BINDING_H
#define EPLPLUGIN_EPL_BINDING_H

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "connectivity/custom_t.h"
#include "connectivity/data_t.h"
#include "connectivity/get.h"
#include "connectivity/list_t.h"
#include "eplplugin/VeloqEPLMethodData.h"

namespace com::veloq::epl10_11_1 {

using com::tarnwell::connectivity10_11_1::custom_t;
using com::tarnwell::connectivity10_11_1::data_t;
using com::tarnwell::connectivity10_11_1::list_t;

namespace detail {

template <typename X>
struct IsCustom : std::false_type {};
template <typename X>
struct IsCustom<custom_t<X>> : std::true_type {};

// The ROZ type name of a parameter or result type in generated texts; no
// name (an explicit text is needed) for data_t and list_t.
template <typename B>
constexpr const char* rozTypeName() {
  if constexpr (std::is_same_v<B, const char*> || std::is_same_v<B, std::string>)
    return "string";
  else if constexpr (std::is_same_v<B, long>)
    return "integer";
  else if constexpr (std::is_same_v<B, bool>)
    return "boolean";
  else if constexpr (std::is_same_v<B, double>)
    return "float";
  else if constexpr (IsCustom<B>::value)
    return "chunk";
  else
    static_assert(sizeof(B) == 0, "this type needs an explicit signature text");
}

// A text from malloc (the engine's free-metadata entry frees it).
inline char* mallocCopy(const std::string& text) {
  char* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (copy == nullptr) throw std::bad_alloc();
  std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

// Parameter i of type A from the argument list.
template <typename A>
decltype(auto) argument(const list_t& arguments, size_t i) {
  using B = std::remove_cvref_t<A>;
  const data_t& element = arguments.at(i);
  if constexpr (std::is_same_v<B, data_t>)
    return (element);
  else
    return com::tarnwell::connectivity10_11_1::get<const B>(element);
}

// The result of a member function as a new value.
template <typename R>
data_t toData(R&& result) {
  using B = std::remove_cvref_t<R>;
  if constexpr (std::is_same_v<B, std::string>)
    return data_t(result.c_str());
  else if constexpr (std::is_same_v<B, const char*> || std::is_same_v<B, char*>)
    return data_t(static_cast<const char*>(result));
  else
    return data_t(std::move(result));
}

// Converts the arguments in order (a braced list is evaluated left to
// right) and calls method on plugin.
template <typename T, typename... Args>
struct Invoke {
  template <auto method, size_t... I>
  static decltype(auto) call(T& plugin, const list_t& arguments, std::index_sequence<I...>) {
    std::tuple<Args...> converted{argument<Args>(arguments, I)...};
    return std::apply([&](auto&&... a) -> decltype(auto) { return (plugin.*method)(std::forward<decltype(a)>(a)...); },
                      converted);
  }
};

}  // namespace detail

// The comma-joined ROZ type names of a parameter list.
template <typename... Args>
struct get_arg_types;
template <>
struct get_arg_types<> {
  static std::string args() { return std::string(); }
};
template <typename A>
struct get_arg_types<A> {
  static std::string args() { return detail::rozTypeName<std::remove_cvref_t<A>>(); }
};
template <typename A, typename B, typename... Rest>
struct get_arg_types<A, B, Rest...> {
  static std::string args() { return get_arg_types<A>::args() + "," + get_arg_types<B, Rest...>::args(); }
};

// The call of a member function returning R, with its result converted.
template <typename R, typename T, typename... Args>
struct GetReturn {
  template <auto method>
  static data_t call(T& plugin, const list_t& arguments) {
    return detail::toData(
        detail::Invoke<T, Args...>::template call<method>(plugin, arguments, std::index_sequence_for<Args...>()));
  }
};
template <typename T, typename... Args>
struct GetReturn<void, T, Args...> {
  template <auto method>
  static data_t call(T& plugin, const list_t& arguments) {
    detail::Invoke<T, Args...>::template call<method>(plugin, arguments, std::index_sequence_for<Args...>());
    return data_t();
  }
};

// The binding of member functions of type M of the plug-in class T.
template <typename T, typename M>
struct Wrap;

namespace detail {

template <typename T, typename M, typename R, typename... Args>
struct WrapOf {
  // The generated signature text, from malloc.
  static char* signature() {
    std::string text = "action<" + get_arg_types<Args...>::args() + ">";
    if constexpr (!std::is_void_v<R>) text += std::string(" returns ") + rozTypeName<std::remove_cvref_t<R>>();
    return mallocCopy(text);
  }
  // The wrapper of method: the engine hands it back with every call.
  template <M method>
  static data_t of(T& plugin, const list_t& arguments) {
    return GetReturn<R, T, Args...>::template call<method>(plugin, arguments);
  }
  // The converted call alone, its result unconverted.
  template <M method>
  static R call(T& plugin, const list_t& arguments) {
    return Invoke<T, Args...>::template call<method>(plugin, arguments, std::index_sequence_for<Args...>());
  }
};

}  // namespace detail

template <typename T, typename R, typename... Args>
struct Wrap<T, R (T::*)(Args...)> : detail::WrapOf<T, R (T::*)(Args...), R, Args...> {};
template <typename T, typename R, typename... Args>
struct Wrap<T, R (T::*)(Args...) const> : detail::WrapOf<T, R (T::*)(Args...) const, R, Args...> {};

// The form of every wrapper.
template <typename T>
using Wrapper = data_t (*)(T& plugin, const list_t& arguments);

// The method records of T in registration order; owns their signature
// texts until they are handed to the engine.
template <typename T>
class MethodData {
 public:
  MethodData() = default;
  MethodData(const MethodData&) = delete;
  MethodData& operator=(const MethodData&) = delete;
  ~MethodData() { clear(); }

  // A method with its signature generated from its type.
  template <auto method>
  void add(const char* name, bool blocking = false) {
    append(name, Wrap<T, decltype(method)>::signature(), Wrap<T, decltype(method)>::template of<method>, blocking);
  }
  // A method with an explicit signature text.
  template <auto method>
  void add(const char* name, const char* signature, bool blocking = false) {
    append(name, detail::mallocCopy(signature == nullptr ? "" : signature),
           Wrap<T, decltype(method)>::template of<method>, blocking);
  }

  size_t size() const { return records_.size(); }
  const VeloqEPLMethodData& operator[](size_t i) const { return records_[i]; }

  // The records followed by the terminator (wrapper null, other fields
  // zero), in an array from new[]; the texts pass to the array.
  VeloqEPLMethodData* release() {
    auto* array = new VeloqEPLMethodData[records_.size() + 1];
    for (size_t i = 0; i < records_.size(); ++i) array[i] = records_[i];
    array[records_.size()] = VeloqEPLMethodData{nullptr, nullptr, nullptr, 0};
    records_.clear();
    return array;
  }
  // Frees the texts collected so far.
  void clear() {
    for (VeloqEPLMethodData& record : records_) std::free(const_cast<char*>(record.signature));
    records_.clear();
  }

 private:
  void append(const char* name, char* signature, Wrapper<T> wrapper, bool blocking) {
    try {
      records_.push_back(VeloqEPLMethodData{name, signature, reinterpret_cast<void*>(wrapper),
                                            static_cast<uint8_t>(blocking ? 1 : 0)});
    } catch (...) {
      std::free(signature);
      throw;
    }
  }

  std::vector<VeloqEPLMethodData> records_;
};

}  // namespace com::veloq::epl10_11_1

#endif
