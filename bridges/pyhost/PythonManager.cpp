// The interpreter records and the interpreter manager (see PythonManager.h).
#include "pyhost/PythonManager.h"

#include "pyhost/PythonObject.h"

#include <thread>

namespace py {

interpreter PythonManager::defaultInterpreter;
std::atomic<bool> PythonManager::leftInterpreter_{false};

interpreter& interpreter::operator=(interpreter&& other) noexcept {
  if (this != &other) {
    end(kThreadWait);
    state_ = std::exchange(other.state_, nullptr);
    owned_ = std::exchange(other.owned_, false);
  }
  return *this;
}

interpreter::~interpreter() { end(kThreadWait); }

namespace {

// How many thread states of `interp` there are besides `ending` and
// `current`. Called holding the lock: the interpreter's own threads delete
// their states holding it.
int otherThreads(PyInterpreterState* interp, PyThreadState* ending, PyThreadState* current) {
  int count = 0;
  for (PyThreadState* state = fns::PyInterpreterState_ThreadHead(interp); state != nullptr;
       state = fns::PyThreadState_Next(state)) {
    if (state != ending && state != current) ++count;
  }
  return count;
}

}  // namespace

bool interpreter::end(std::chrono::milliseconds wait) noexcept {
  if (!owned_ || state_ == nullptr) return true;
  PyInterpreterState* interp = state_->interp;
  // Python would end the interpreter under threads that still run (a fatal
  // error) or wait for them without bound: they get their time first.
  PyThreadState* fresh = fns::PyThreadState_New(interp);
  fns::PyEval_RestoreThread(fresh);
  const auto deadline = std::chrono::steady_clock::now() + wait;
  bool alone = otherThreads(interp, state_, fresh) == 0;
  while (!alone && std::chrono::steady_clock::now() < deadline) {
    {
      ScopedRelease running;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    alone = otherThreads(interp, state_, fresh) == 0;
  }
  if (alone) PythonManager::fixUpThreadingLocks(*this);
  fns::PyThreadState_Clear(fresh);
  fns::PyEval_ReleaseThread(fresh);
  fns::PyThreadState_Delete(fresh);
  if (alone) {
    fns::PyEval_RestoreThread(state_);
    fns::Py_EndInterpreter(state_);
    fns::PyThreadState_Swap(PythonManager::defaultInterpreter.get());
    fns::PyEval_SaveThread();
  } else {
    PythonManager::leftInterpreter_.store(true, std::memory_order_release);
  }
  state_ = nullptr;
  owned_ = false;
  return alone;
}

object interpreter::compile(const std::string& source, const std::string& fileName, PyCompilerFlags* flags) {
  string name = string::fromText(fileName.c_str());
  return object::own(details::checked(fns::Py_CompileStringObject, source.c_str(), name.get(), int{Py_file_input},
                                      flags, -1));
}

object interpreter::getBuiltin(const std::string& name) {
  object builtins = object::borrow(details::checked(fns::PyEval_GetBuiltins));
  return builtins.getItem(string::fromText(name.c_str()));
}

ScopedThreadState::ScopedThreadState(const interpreter& target)
    : state_(fns::PyThreadState_New(target.get()->interp)) {
  fns::PyEval_RestoreThread(state_);
}

ScopedThreadState::~ScopedThreadState() {
  fns::PyThreadState_Clear(state_);
  fns::PyEval_ReleaseThread(state_);
  fns::PyThreadState_Delete(state_);
}

PythonManager::PythonManager(const std::string& programName, const std::string& path, const std::string& home,
                             const std::string& library)
    : programName_(programName), path_(path), home_(home), library_(library) {}

PythonManager::~PythonManager() {
  try {
    finalize();
  } catch (const std::exception&) {
    // A destructor may not throw; the error pending at shutdown is dropped
    // with the interpreter.
  }
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
void PythonManager::initialize() {
  if (!defaultInterpreter.isEmpty()) throw python_error("Only one Python Manager should be created");
  if (initialized_) throw python_error("Python Manager already initialized");
  // The interpreter keeps pointing at these texts: they stay allocated.
  fns::Py_SetProgramName(fns::Py_DecodeLocale(programName_.c_str(), nullptr));
  if (!home_.empty()) fns::Py_SetPythonHome(fns::Py_DecodeLocale(home_.c_str(), nullptr));
  if (!path_.empty()) {
    wchar_t* path = fns::Py_DecodeLocale(path_.c_str(), nullptr);
    fns::Py_SetPath(path);
    fns::PyMem_Free(path);
  }
  fns::Py_Initialize();
  fns::PyExc_WrapperError = fns::PyErr_NewException("pythoncxx.CppError", nullptr, nullptr);
  PyThreadState* main = fns::PyEval_SaveThread();
  defaultInterpreter = interpreter(main, true);
  initialized_ = true;
}
#pragma GCC diagnostic pop

void PythonManager::finalize() {
  if (!initialized_) return;
  initialized_ = false;
  if (leftInterpreter()) {
    defaultInterpreter.release();
    return;
  }
  fns::PyEval_RestoreThread(defaultInterpreter.get());
  details::check_exception();
  fixUpThreadingLocks(defaultInterpreter);
  // Emptied, not ended: Py_Finalize ends the main interpreter.
  defaultInterpreter.release();
  fns::Py_Finalize();
}

interpreter PythonManager::createInterpreter(const std::string& path) {
  ScopedThreadState locked(defaultInterpreter);
  PyThreadState* fresh = fns::PyThreadState_Get();
  PyThreadState* created = fns::Py_NewInterpreter();
  if (created == nullptr) {
    fns::PyThreadState_Swap(fresh);
    throw python_error("Could not create a Python interpreter");
  }
  try {
    sys::setPath(path);
  } catch (const python_error& e) {
    fns::Py_EndInterpreter(created);
    fns::PyThreadState_Swap(fresh);
    throw python_error(e.what());
  }
  fns::PyThreadState_Swap(fresh);
  return interpreter(created, true);
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
void sys::setPath(const std::string& path) {
  // The path is UTF-8 whatever the locale says.
  wchar_t* wide = string::fromText(path.c_str()).w_str();
  fns::PySys_SetPath(wide);
  fns::PyMem_Free(wide);
  details::check_exception();
}
#pragma GCC diagnostic pop

namespace {

// The result of calling `target`'s method `name` without arguments.
object callMethod(const object& target, const char* name) {
  return callable(target.getAttr(name))(tuple(object::own(fns::PyTuple_Pack(0))), dict::make());
}

}  // namespace

void PythonManager::fixUpThreadingLocks(const interpreter&) noexcept {
  try {
    const object modules = object::borrow(fns::PySys_GetObject("modules"));
    const string name = string::fromText("threading");
    if (modules.isNull() || fns::PyMapping_HasKey(modules.get(), name.get()) != 1) return;
    const object threading = modules.getItem(name);
    const object mainThread = threading.getAttr("_main_thread");
    const object lock = mainThread.getAttr("_tstate_lock");
    if (lock.get() == fns::p_Py_NoneStruct) return;  // the main thread has ended already
    const bool locked = pbool(callMethod(lock, "locked")).value();
    const bool here = mainThread.getAttr("ident").compare<Py_EQ>(callMethod(threading, "get_ident"));
    if (here && !locked) callMethod(lock, "acquire");
    if (!here && locked) callMethod(lock, "release");
  } catch (const std::exception&) {
    // A threading module that cannot be prepared is left as it is.
  }
}

}  // namespace py
