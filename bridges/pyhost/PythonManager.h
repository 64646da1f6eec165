// The embedded Python interpreter: the record of one interpreter
// (py::interpreter) and the process's interpreter manager (py::PythonManager),
// which starts and stops the main interpreter.
//
// At rest no thread holds the global interpreter lock. A thread that needs
// Python makes a fresh thread state in the target interpreter, takes the lock
// with PyEval_RestoreThread, works, and then clears, releases and deletes that
// thread state (py::ScopedThreadState does exactly this). The thread states
// kept in interpreter records are used only to end their interpreters.
//
// Thread safety: initialize and finalize run on the thread that starts or
// stops the engine's Python support, without the lock; defaultInterpreter is
// written only by them.
#ifndef VQ_PYHOST_PYTHONMANAGER_H
#define VQ_PYHOST_PYTHONMANAGER_H

#include "pyhost/PythonFunctions.h"  // first: it includes Python.h
#include "pyhost/PythonObject.h"

#include <atomic>
#include <chrono>
#include <string>
#include <utility>

namespace py {

// One interpreter: its thread state (null for an empty record) and whether the
// record ends the interpreter when destroyed. Assignment moves.
class VQ_PYHOST_API interpreter {
 public:
  // How long the destructor and assignment let the interpreter's own threads
  // finish before they leave it running.
  static constexpr std::chrono::milliseconds kThreadWait{5000};

  interpreter() noexcept = default;
  interpreter(PyThreadState* state, bool owned) noexcept : state_(state), owned_(owned) {}
  interpreter(const interpreter&) = delete;
  // Takes over the source's thread state and flag, ending what this held
  // (end(kThreadWait)).
  interpreter& operator=(interpreter&& other) noexcept;
  // end(kThreadWait).
  ~interpreter();

  // Ends the interpreter of an owned, non-empty record, on the calling
  // thread, once no other thread runs in it: the threads its Python code
  // started get up to `wait` to finish (the lock is given up meanwhile).
  // When some still run then, the interpreter is left running, since
  // Python can neither end it under them nor wait for them without bound:
  // the record is emptied, PythonManager::leftInterpreter() becomes true and
  // the result is false. True otherwise, also for an empty or borrowed
  // record. Called without the lock; returns without it.
  bool end(std::chrono::milliseconds wait) noexcept;

  PyThreadState* get() const noexcept { return state_; }
  bool isEmpty() const noexcept { return state_ == nullptr; }
  // The code object of the Python source `source` read as a file (file
  // input), with `fileName` as its file name, at the interpreter's own
  // optimisation level. Called holding the lock of the current interpreter.
  static object compile(const std::string& source, const std::string& fileName, PyCompilerFlags* flags);
  // The built-in `name` of the current interpreter (owned); a missing one
  // raises the Python key error.
  static object getBuiltin(const std::string& name);

  // Empties the record without ending its interpreter; returns the state.
  PyThreadState* release() noexcept {
    owned_ = false;
    return std::exchange(state_, nullptr);
  }

 private:
  PyThreadState* state_ = nullptr;
  bool owned_ = false;
};

// Holds the global interpreter lock of `target` for its lifetime, through a
// fresh thread state of that interpreter. Called without the lock.
class VQ_PYHOST_API ScopedThreadState {
 public:
  explicit ScopedThreadState(const interpreter& target);
  ScopedThreadState(const ScopedThreadState&) = delete;
  ScopedThreadState& operator=(const ScopedThreadState&) = delete;
  ~ScopedThreadState();

 private:
  PyThreadState* state_;
};

// Gives up the global interpreter lock that the calling thread holds for its
// lifetime (other Python threads run meanwhile) and takes it back at its end,
// also when the scope is left by a throw. Made holding the lock.
class VQ_PYHOST_API ScopedRelease {
 public:
  ScopedRelease() : state_(fns::PyEval_SaveThread()) {}
  ScopedRelease(const ScopedRelease&) = delete;
  ScopedRelease& operator=(const ScopedRelease&) = delete;
  ~ScopedRelease() { fns::PyEval_RestoreThread(state_); }

 private:
  PyThreadState* state_;
};

class VQ_PYHOST_API PythonManager {
 public:
  PythonManager(const std::string& programName, const std::string& path, const std::string& home,
                const std::string& library);
  PythonManager(const PythonManager&) = delete;
  PythonManager& operator=(const PythonManager&) = delete;
  // Stops the interpreter when it is still started.
  ~PythonManager();

  // Starts the embedded interpreter and leaves the lock released. Throws
  // python_error "Only one Python Manager should be created" when the main
  // interpreter exists already, "Python Manager already initialized" when
  // this manager is started.
  void initialize();
  // Makes `name` (text that lives for the process) a built-in module of every
  // interpreter started afterwards, created by Module::createModule (see
  // PythonExport.h). Allowed only before initialize: "Python Manager already
  // initialized" after; "Failed to import module" when Python refuses it.
  template <typename Module>
  void registerModule(const char* name) {
    if (initialized_) throw python_error("Python Manager already initialized");
    if (fns::PyImport_AppendInittab(name, &Module::createModule) == -1) throw python_error("Failed to import module");
  }
  // Stops the interpreter; does nothing when not started. A Python error
  // pending in the main thread state is thrown as python_exception. After
  // an interpreter was left running (leftInterpreter) Python is not
  // finalised: the manager only stops counting as started.
  void finalize();

  bool isInitialized() const noexcept { return initialized_; }
  const std::string& getLibrary() const noexcept { return library_; }

  // Prepares the `threading` module of the interpreter current on the calling
  // thread for that interpreter's end on this thread. Its end waits for the
  // state lock of every non-daemon thread, the main thread's included,
  // except when this thread is threading's main thread: then it releases
  // that lock itself and requires it taken. So the main thread's state lock
  // is taken when the calling thread is threading's main thread and
  // released when it is not (the thread state that holds it may be the one
  // that ends the interpreter, and would never release it first). An
  // interpreter that has not imported threading is left without it:
  // importing it now would make a passing thread state its main thread.
  // Never fails.
  static void fixUpThreadingLocks(const interpreter& target) noexcept;

  // True once an interpreter has been left running (interpreter::end):
  // finalize then leaves Python as it is, since Python cannot be finalised
  // beside a sub-interpreter that was not ended.
  static bool leftInterpreter() noexcept { return leftInterpreter_.load(std::memory_order_acquire); }

  // A new interpreter beside the main one, whose module search path is
  // `path`: an owned record, current on no thread. Called without the lock,
  // which it takes and gives back. A Python error becomes python_error with
  // the Python exception's text.
  static interpreter createInterpreter(const std::string& path);

  // The main interpreter, shared by every deliverable of the process.
  static interpreter defaultInterpreter;

 private:
  friend class interpreter;
  static std::atomic<bool> leftInterpreter_;

  std::string programName_;
  std::string path_;
  std::string home_;
  std::string library_;
  bool initialized_ = false;
};

namespace sys {
// Sets the module search path of the interpreter current on the calling
// thread, which holds the lock.
VQ_PYHOST_API void setPath(const std::string& path);
}  // namespace sys

}  // namespace py

#endif
