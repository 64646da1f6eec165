// InterpreterLockScope: holds, for its scope, the lock that an embedded
// language runtime requires while ROZ values that may carry its objects are
// freed (a Python chunk's reference count may only change under Python's
// interpreter lock). The collector and the end of a monitor instance wrap
// the freeing of their objects in one:
//
//   { InterpreterLockScope locked; object->del(owner); }
//
// This layer knows no runtime: the plug-in host registers the pair of
// functions that take and give back its lock once the runtime has started.
// Without a registration a scope takes nothing. take() returns a token (null
// when it took nothing, as while the runtime is not running); release gets
// every non-null token back on the same thread. The registrant keeps the
// pair in storage that lives as long as the process; neither function
// may throw.
//
// Thread safety: registration is atomic and may race with scopes; a scope
// belongs to the thread that made it.
#ifndef VQENGINE_EXECUTION_INTERPRETERLOCKSCOPE_H
#define VQENGINE_EXECUTION_INTERPRETERLOCKSCOPE_H

namespace com::veloq::zavuvivivu {

class InterpreterLockScope {
 public:
  struct Hooks {
    void* (*take)();
    void (*release)(void* token);
  };
  // Installs the runtime's pair (both members non-null); a later call
  // replaces it.
  static void registerLock(const Hooks* hooks) noexcept;

  InterpreterLockScope() noexcept;
  ~InterpreterLockScope();
  InterpreterLockScope(const InterpreterLockScope&) = delete;
  InterpreterLockScope& operator=(const InterpreterLockScope&) = delete;

  // Whether this scope holds a runtime's lock.
  bool taken() const noexcept { return token_ != nullptr; }

 private:
  const Hooks* hooks_;
  void* token_;
};

}  // namespace com::veloq::zavuvivivu

#endif
