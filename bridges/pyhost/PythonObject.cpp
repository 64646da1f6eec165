// The out-of-line members of the Python object wrappers (see PythonObject.h).
#include "pyhost/PythonObject.h"

namespace py {

python_error::~python_error() = default;

unique<_object>::~unique() { reset(); }

namespace {

// The message of a python_exception: the text of the value as received, a
// null value included. A Python error raised here escapes instead.
std::string textOf(const object& value) { return string::of(value).c_str(); }

// A member of python_exception: the given object, or an owned None.
object orNone(object&& part) {
  // A part that is present keeps the reference it came with; the None below is for a null part
  // only.
  if (!part.isNull()) return std::move(part);
  // The wrapper made below gives up one reference when destroyed, so None gets one first; without
  // it each such exception would lower None's count by one.
  Py_INCREF(fns::p_Py_NoneStruct);
  return object::own(fns::p_Py_NoneStruct);
}

}  // namespace

// The base is built first, so the message is read from value before the members take the objects
// over. A null value gives the message "<NULL>" while the member becomes None. When str() of the
// value fails, that new error is thrown from here instead.
python_exception::python_exception(object&& type, object&& value, object&& traceback)
    : python_error(textOf(value)), type(orNone(std::move(type))), value(orNone(std::move(value))),
      traceback(orNone(std::move(traceback))) {}

python_exception::~python_exception() = default;

namespace details {

void throw_exception() {
  PyObject* type = nullptr;
  PyObject* value = nullptr;
  PyObject* traceback = nullptr;
  // PyErr_Fetch hands over the three references and clears the error. The constructor below calls
  // str() through checked(), which would otherwise find the same error still pending and enter
  // this function again.
  fns::PyErr_Fetch(&type, &value, &traceback);
  python_exception error(object::own(type), object::own(value), object::own(traceback));
  fns::PyErr_Clear();
  throw error;
}

}  // namespace details

object object::getAttr(const std::string& name) const {
  if (ptr_ == nullptr) throw python_error("getAttr attempted on a null object");
  return own(details::checked(fns::PyObject_GetAttrString, ptr_, name.c_str()));
}

object object::getAttr(const object& name) const {
  if (ptr_ == nullptr || name.isNull()) {
    throw python_error("getAttr attempted on a null object or with a null argument");
  }
  return own(details::checked(fns::PyObject_GetAttr, ptr_, name.get()));
}

bool object::hasAttr(const std::string& name) const {
  if (ptr_ == nullptr) throw python_error("hasAttr attempted on a null object");
  return details::checked(fns::PyObject_HasAttrString, ptr_, name.c_str()) != 0;
}

object object::getItem(const object& key) const {
  if (ptr_ == nullptr) throw python_error("getItem attempted on a null object");
  return own(details::checked(fns::PyObject_GetItem, ptr_, key.get()));
}

string string::fromText(const char* text) {
  return string(own(details::checked(fns::PyUnicode_FromString, text)));
}

string string::of(const object& value) {
  return string(own(details::checked(fns::PyObject_Str, value.get())));
}

const char* string::c_str() const {
  if (ptr_ == nullptr) throw python_error("c_str attempted on a null object");
  // The text lives only as long as the Python object, so a caller holding a temporary must copy it
  // within the same expression, as textOf does.
  const char* text = fns::PyUnicode_AsUTF8(ptr_);
  details::check_exception();
  return text;
}

list list::make() { return list(own(details::checked(fns::PyList_New, Py_ssize_t{0}))); }

void list::append(const object& item) {
  if (ptr_ == nullptr) throw python_error("Append attempted on a null object");
  // The result can be dropped: PyList_Append reports failure with an error set, which checked()
  // throws.
  details::checked(fns::PyList_Append, ptr_, item.get());
}

wchar_t* string::w_str() const {
  if (ptr_ == nullptr) throw python_error("w_str/c_str attempted on a null object");
  // Without a size pointer, Python raises ValueError for text that contains a null character, so
  // the result is never silently cut short.
  return details::checked(fns::PyUnicode_AsWideCharString, ptr_, static_cast<Py_ssize_t*>(nullptr));
}

dict dict::make() { return dict(own(details::checked(fns::PyDict_New))); }

pymodule pymodule::import(const char* name) {
  return pymodule(own(details::checked(fns::PyImport_ImportModule, name)));
}

object pymodule::getDict() const {
  if (ptr_ == nullptr) throw python_error("getDict attempted on a null object");
  // PyModule_GetDict returns a borrowed reference, so the result must not outlive the module.
  return borrow(details::checked(fns::PyModule_GetDict, ptr_));
}

iterator::iterator(PyObject* it) : iterator_(object::own(it)) { fetch(); }

iterator& iterator::operator++() {
  fetch();
  return *this;
}

void iterator::fetch() {
  try {
    // At the end PyIter_Next returns null with no error pending, and current_ becomes null by this
    // assignment.
    current_ = object::own(details::checked(fns::PyIter_Next, iterator_.get()));
  } catch (const python_exception&) {
    // The throw skipped the assignment, so current_ still holds the previous item; without the
    // reset a loop that stops on null would handle it again.
    current_.reset();
  }
}

namespace {

iterator iterate(PyObject* pointer) {
  if (pointer == nullptr) throw python_error("Begin attempted on a null object");
  return iterator(details::checked(fns::PyObject_GetIter, pointer));
}

}  // namespace

iterator sequence::begin() const { return iterate(ptr_); }

iterator mapping::begin() const { return iterate(ptr_); }

object sequence::at(int64_t index) const {
  if (ptr_ == nullptr) throw python_error("Item attempted on a null object");
  // A negative index counts from the end: at(-1) on a list of three reads element 2. An index out
  // of range arrives as python_exception.
  return own(details::checked(fns::PySequence_GetItem, ptr_, static_cast<Py_ssize_t>(index)));
}

}  // namespace py
