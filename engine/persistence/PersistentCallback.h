// PersistentCallback: what a part of the engine that keeps state outside
// the persisted monitor instances (the plug-in types) registers with the
// engine core (ZavuvivivuImplementation::getPersistentCallbacks), so that
// its persist runs at every persistence snapshot.
//
// Thread safety: persist is called from the thread that takes the snapshot,
// one callback at a time; registration changes under the name store's
// write lock.
#ifndef VQENGINE_PERSISTENCE_PERSISTENTCALLBACK_H
#define VQENGINE_PERSISTENCE_PERSISTENTCALLBACK_H

namespace com::veloq::zavuvivivu::persistence {

class PersistentCallback {
 public:
  virtual ~PersistentCallback() = default;
  // Writes the callback's state into the snapshot being taken; a failure
  // throws and fails the snapshot.
  virtual void persist() = 0;
};

}  // namespace com::veloq::zavuvivivu::persistence

#endif
