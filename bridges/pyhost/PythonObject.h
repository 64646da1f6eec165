// The Python object wrappers: reference-owning handles on Python objects and
// the checked calls that turn a pending Python error into py::python_exception.
//
// A py::object holds a pointer (possibly null) and an ownership flag. An owned
// object holds one reference of its own and gives it up when destroyed; an
// owned copy adds a reference, a borrowed copy stays borrowed. Wrappers made
// from new references are owned (py::object::own), those made from borrowed
// results are borrowed (py::object::borrow). The typed views (string, plong,
// pfloat, pbool, tuple, dict, list, mapping, sequence, callable, pymodule)
// share that representation and add their operations; each operation that
// needs an object fails on a null one with its own message (py::python_error).
// A module function is exported to Python through py::PythonExport.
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

namespace details {
// Throws the pending Python error as python_exception and leaves no error
// pending; an error must be pending.
[[noreturn]] VQ_PYHOST_API void throw_exception();
// Throws the pending Python error, if any, as python_exception and leaves no
// error pending. Inline: every checked call pays only the test.
inline void check_exception() {
  if (fns::PyErr_Occurred() != nullptr) throw_exception();
}
}  // namespace details

template <typename T>
class unique;

// The owning pointer under every wrapper: a pointer (possibly null) and
// whether it holds a reference. Destroying an owned one gives the reference
// up. Moves only; py::object adds the copy rules.
template <>
class VQ_PYHOST_API unique<_object> {
 public:
  unique() noexcept = default;
  unique(PyObject* pointer, bool owned) noexcept : ptr_(pointer), owned_(owned) {}
  unique(unique&& other) noexcept
      : ptr_(std::exchange(other.ptr_, nullptr)), owned_(std::exchange(other.owned_, false)) {}
  unique& operator=(const unique&) = delete;
  ~unique();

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

 protected:
  void swap(unique& other) noexcept {
    std::swap(ptr_, other.ptr_);
    std::swap(owned_, other.owned_);
  }

  PyObject* ptr_ = nullptr;
  bool owned_ = false;
};

class VQ_PYHOST_API object : public unique<_object> {
 public:
  object() noexcept = default;
  object(PyObject* pointer, bool owned) noexcept : unique(pointer, owned) {}
  // A wrapper over a new reference / a borrowed one.
  static object own(PyObject* pointer) noexcept { return object(pointer, true); }
  static object borrow(PyObject* pointer) noexcept { return object(pointer, false); }

  object(const object& other) noexcept : unique(other.ptr_, other.owned_) {
    if (owned_) Py_XINCREF(ptr_);
  }
  object(object&& other) noexcept = default;
  object& operator=(object other) noexcept {
    swap(other);
    return *this;
  }

  // The attribute `name` (owned). Fails on a null object.
  object getAttr(const std::string& name) const;
  // The attribute named by the object `name` (owned). Fails on a null
  // object or name.
  object getAttr(const object& name) const;
  // Whether the object has the attribute `name` (Python's hasattr, which
  // swallows errors of the lookup). Fails on a null object.
  bool hasAttr(const std::string& name) const;
  // The item `key` (owned), as Python's subscript. Fails on a null object.
  object getItem(const object& key) const;
  // Python's rich comparison `op` (2 is equality) of two non-null objects.
  template <int op>
  bool compare(const object& other) const {
    int result = fns::PyObject_RichCompareBool(ptr_, other.ptr_, op);
    details::check_exception();
    if (result < 0) throw python_error("Comparing objects failed without an exception");
    return result == 1;
  }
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

// A new reference `result` of a call into Python, checked: when a Python
// error is pending it is released and the error thrown.
inline PyObject* checkedNew(PyObject* result) {
  try {
    check_exception();
  } catch (...) {
    Py_XDECREF(result);
    throw;
  }
  return result;
}

// A call into Python followed by check_exception(); when that throws, the new
// reference the call produced is released first.
template <typename R, typename... Args>
struct checked_s {
  R operator()(R (*fn)(Args...), Args... args) const {
    if constexpr (std::is_same_v<R, PyObject*>) {
      return checkedNew(fn(args...));
    } else {
      R result = fn(args...);
      check_exception();
      return result;
    }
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
  // str() of `value` (owned), as Python's str(); a null value gives "<NULL>".
  static string of(const object& value);
  // The text as UTF-8, owned by the Python object.
  const char* c_str() const;
  // The text as a new wide-character string, which the caller frees with
  // PyMem_Free.
  wchar_t* w_str() const;
};

// The constructing base of the number and truth views: P is the view, T
// its C++ value. value() reads an object of P's Python type or a subtype of
// it; anything else (null included) is "Type error".
template <typename P, typename T>
class primitive : public view<P> {
 public:
  using view<P>::view;
  // An owned object made by Py_BuildValue(format, v) ("L" for 64-bit
  // integers, "d" for floats); for a bool, True or False (format unused).
  primitive(const std::string& format, const T& v) : view<P>(make(format, v)) {}

  T value() const {
    PyObject* pointer = this->get();
    if (pointer == nullptr || !details::isOfType(pointer, P::pythonType())) throw python_error("Type error");
    T result = P::read(pointer);
    details::check_exception();
    return result;
  }

 private:
  static object make(const std::string& format, const T& v) {
    if constexpr (std::is_same_v<T, bool>) {
      PyObject* truth = v ? fns::p_Py_TrueStruct : fns::p_Py_FalseStruct;
      Py_INCREF(truth);
      return object::own(details::checkedNew(truth));
    } else {
      return object::own(details::checkedNew(fns::Py_BuildValue(format.c_str(), v)));
    }
  }
};

// 64-bit integers, read as int or any subtype of it (bool included).
class plong : public primitive<plong, int64_t> {
 public:
  using primitive::primitive;
  static PyTypeObject* pythonType() noexcept { return fns::PyLong_Type; }
  static int64_t read(PyObject* pointer) { return fns::PyLong_AsLongLong(pointer); }
};

class pfloat : public primitive<pfloat, double> {
 public:
  using primitive::primitive;
  static PyTypeObject* pythonType() noexcept { return fns::PyFloat_Type; }
  static double read(PyObject* pointer) { return fns::PyFloat_AsDouble(pointer); }
};

class pbool : public primitive<pbool, bool> {
 public:
  using primitive::primitive;
  static PyTypeObject* pythonType() noexcept { return fns::PyBool_Type; }
  static bool read(PyObject* pointer) { return fns::PyObject_IsTrue(pointer) != 0; }
};

class VQ_PYHOST_API tuple : public view<tuple> {
 public:
  using view::view;
};

class VQ_PYHOST_API list : public view<list> {
 public:
  using view::view;
  // A new, empty list (owned).
  static list make();
  // Appends `item` (the list takes its own reference). Fails on a null list.
  void append(const object& item);
};

class iterator;

// Anything that iterates over its keys; a dictionary is one.
class VQ_PYHOST_API mapping : public view<mapping> {
 public:
  using view::view;
  iterator begin() const;
};

class VQ_PYHOST_API dict : public mapping {
 public:
  using mapping::mapping;
  dict() noexcept = default;
  dict(object&& other) noexcept : mapping(std::move(other)) {}
  // A new, empty dictionary (owned).
  static dict make();
};

class VQ_PYHOST_API callable : public view<callable> {
 public:
  using view::view;
  // Calls the object with positional `args` (a tuple or subtype) and keyword
  // `kwargs` (a dictionary or subtype); the result is owned. Inline: a call
  // costs little more than the interpreter's own.
  object operator()(const tuple& args, const mapping& kwargs) const {
    if (ptr_ == nullptr) throw python_error("Trying to invoke a null callable");
    if (args.isNull() || !details::isOfType(args.get(), fns::PyTuple_Type)) {
      throw python_error("Trying to invoke a callable with something other than a tuple as args");
    }
    if (kwargs.isNull() || !details::isOfType(kwargs.get(), fns::PyDict_Type)) {
      throw python_error("Trying to invoke a callable with something other than a dict as kwargs");
    }
    return own(details::checked(fns::PyObject_Call, ptr_, args.get(), kwargs.get()));
  }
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
