// VeloqPython::TakeDefaultGILIfInitialized: holds the Python interpreter lock
// for the scope, when the engine has Python initialised, around the
// destruction of ROZ objects (collections and monitor instance destructors),
// since objects may hold Python references.
//
// This engine is built without Python support: Python is never initialised,
// so the scope takes nothing and releases nothing.
//
//   { VeloqPython::TakeDefaultGILIfInitialized gil; object->del(owner); }
//
// Thread safety: a scope belongs to the thread that made it.
#ifndef VQENGINE_EXECUTION_TAKEDEFAULTGILIFINITIALIZED_H
#define VQENGINE_EXECUTION_TAKEDEFAULTGILIFINITIALIZED_H

namespace com::veloq::zavuvivivu::VeloqPython {

class TakeDefaultGILIfInitialized {
 public:
  TakeDefaultGILIfInitialized() = default;
  TakeDefaultGILIfInitialized(const TakeDefaultGILIfInitialized&) = delete;
  TakeDefaultGILIfInitialized& operator=(const TakeDefaultGILIfInitialized&) = delete;
  // Whether this scope holds the lock: never without Python.
  bool taken() const { return false; }
};

}  // namespace com::veloq::zavuvivivu::VeloqPython

#endif
