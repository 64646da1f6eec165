// The Python object wrappers: reference-owning handles on Python objects and
// the checked calls that turn a pending Python error into py::python_exception.
//
// A py::object holds a pointer (possibly null) and an ownership flag. An owned
// object holds one reference of its own and gives it up when destroyed; an
// owned copy adds a reference, a borrowed copy stays borrowed. Wrappers made
// from new references are owned (py::object::own), those made from borrowed
// results are borrowed (py::object::borrow). The typed views (string, plong,
// pbool, tuple, dict, sequence, callable, pymodule) share that representation
// and add their operations; each operation that needs an object fails on a
// null one with its own message (py::python_error).
//
// Every Python call goes through py::fns (PythonFunctions.h).
//
// Thread safety: everything here runs on a thread that holds the global
// interpreter lock of the interpreter the objects belong to; reference
// counts change without atomics under that lock. Nothing here takes the lock.
#ifndef VQ_PYHOST_PYTHONOBJECT_H
#define VQ_PYHOST_PYTHONOBJECT_H

#include "pyhost/PythonFunctions.h"  // first: it includes Python.h

#include <cstdint>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

namespace py {

// A failure of the wrapper layer that does not come from a Python error.
class VQ_PYHOST_API python_error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  ~python_error() override;
};

class VQ_PYHOST_API object {
 public:
  object() noexcept = default;
  object(PyObject* pointer, bool owned) noexcept : ptr_(pointer), owned_(owned) {}
  // A wrapper over a new reference / a borrowed one.
  static object own(PyObject* pointer) noexcept { return object(pointer, true); }
  static object borrow(PyObject* pointer) noexcept { return object(pointer, false); }

  object(const object& other) noexcept : ptr_(other.ptr_), owned_(other.owned_) {
    if (owned_) Py_XINCREF(ptr_);
  }
  object(object&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)), owned_(std::exchange(other.owned_, false)) {}
  object& operator=(object other) noexcept {
    std::swap(ptr_, other.ptr_);
    std::swap(owned_, other.owned_);
    return *this;
  }
  ~object() { reset(); }

  PyObject* get() const noexcept { return ptr_; }
  bool isNull() const noexcept { return ptr_ == nullptr; }
  bool isOwned() const noexcept { return owned_; }
  // Gives up this wrapper's reference (when owned) and leaves it null.
  void reset() noexcept {
    if (owned_) Py_XDECREF(ptr_);
    ptr_ = nullptr;
    owned_ = false;
  }
  // The pointer, with this wrapper's reference passed to the caller.
  PyObject* release() noexcept {
    owned_ = false;
    return std::exchange(ptr_, nullptr);
  }

  // The attribute `name` (owned). Fails on a null object.
  object getAttr(const std::string& name) const;
  // The item `key` (owned), as Python's subscript. Fails on a null object.
  object getItem(const object& key) const;

 protected:
  PyObject* ptr_ = nullptr;
  bool owned_ = false;
};

// A pending Python error: its type, value and traceback (never null: a
// missing part is None). Its message is the text of the value.
class VQ_PYHOST_API python_exception : public python_error {
 public:
  python_exception(object&& type, object&& value, object&& traceback);
  ~python_exception() override;

  object type;
  object value;
  object traceback;
};

namespace details {

// Throws the pending Python error, if any, as python_exception and leaves no
// error pending.
VQ_PYHOST_API void check_exception();

// A call into Python followed by check_exception(); when that throws, the new
// reference the call produced is released first.
template <typename R, typename... Args>
struct checked_s {
  R operator()(R (*fn)(Args...), Args... args) const {
    R result = fn(args...);
    try {
      check_exception();
    } catch (...) {
      if constexpr (std::is_same_v<R, PyObject*>) Py_XDECREF(result);
      throw;
    }
    return result;
  }
};

template <typename R, typename... Args, typename... Given>
R checked(R (*fn)(Args...), Given&&... args) {
  return checked_s<R, Args...>()(fn, std::forward<Given>(args)...);
}

// True when `candidate` is `type` or a subtype of it: the pointer comparison
// decides the common case, PyType_IsSubtype the rest.
inline bool isOfType(PyObject* candidate, PyTypeObject* type) {
  PyTypeObject* actual = Py_TYPE(candidate);
  return actual == type || fns::PyType_IsSubtype(actual, type) != 0;
}

}  // namespace details

// The base of the typed views: made as an object is, or from one (taking its
// reference over); the view adds operations, never state.
template <typename View>
class view : public object {
 public:
  using object::object;
  view() noexcept = default;
  view(object&& other) noexcept : object(std::move(other)) {}
};

class VQ_PYHOST_API string : public view<string> {
 public:
  using view::view;
  // Makes an owned text object.
  static string fromText(const char* text);
  // The text as UTF-8, owned by the Python object.
  const char* c_str() const;
};

// 64-bit integers, read as int or any subtype of it (bool included).
class VQ_PYHOST_API plong : public view<plong> {
 public:
  using view::view;
  int64_t value() const;
};

class VQ_PYHOST_API pbool : public view<pbool> {
 public:
  using view::view;
  bool value() const;
};

class VQ_PYHOST_API tuple : public view<tuple> {
 public:
  using view::view;
};

class VQ_PYHOST_API dict : public view<dict> {
 public:
  using view::view;
  // A new, empty dictionary (owned).
  static dict make();
};

class VQ_PYHOST_API callable : public view<callable> {
 public:
  using view::view;
  // Calls the object with positional `args` (a tuple or subtype) and keyword
  // `kwargs` (a dictionary or subtype); the result is owned.
  object operator()(const tuple& args, const dict& kwargs) const;
};

class VQ_PYHOST_API pymodule : public view<pymodule> {
 public:
  using view::view;
  // Imports the module `name` (owned).
  static pymodule import(const char* name);
  // The module's dictionary (borrowed).
  object getDict() const;
};

// Iteration over an iterator object: the current item is null at the end.
// A Python error while fetching the next item ends the iteration and is
// discarded.
class VQ_PYHOST_API iterator {
 public:
  // Takes ownership of `it` and fetches the first item.
  explicit iterator(PyObject* it);
  const object& operator*() const noexcept { return current_; }
  const object* operator->() const noexcept { return &current_; }
  iterator& operator++();
  iterator& operator++(int) { return ++*this; }

 private:
  void fetch();
  object iterator_;
  object current_;
};

class VQ_PYHOST_API sequence : public view<sequence> {
 public:
  using view::view;
  iterator begin() const;
  // Element `index` (owned), as the sequence protocol reads it.
  object at(int64_t index) const;
};

}  // namespace py

#endif
