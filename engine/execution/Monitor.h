// Monitor: the named object behind a monitor declaration, as far as the name
// store's deletion needs it.
//
// A monitor is a node of the name tree whose children are its nested types.
// markDead adds it and its children; without force it refuses when the
// deletion's root is neither the monitor nor above it (something else is being
// deleted and the monitor would have to die with it). quiesce(id) stops the
// monitor's instances on every context before the monitor is destroyed.
// removeLastThread submits the monitor and its nested objects to the
// asynchronous deleter when its last instance dies.
//
// Thread safety: as ZavuvivivuTypeDependent; quiescing is an atomic flag; quiesce waits
// for every context and must not run on a context thread.
#ifndef VQENGINE_EXECUTION_MONITOR_H
#define VQENGINE_EXECUTION_MONITOR_H

#include <atomic>
#include <cstdint>
#include <string>

#include "types/ZavuvivivuTypeDependent.h"

namespace com::veloq::zavuvivivu {

class Context;

class Monitor : public ZavuvivivuTypeDependent {
 public:
  explicit Monitor(const char* qualifiedName);

  void markDead(bool force, vqtl::Vector<NamedObject*>& dead, NamedObject* root) override;
  void listContents(NameStoreInfo& info) override;

  // Marks the monitor of that id as quiescing and terminates its instances
  // on every context; returns when that is done. No effect for an id that is
  // not a monitor.
  static void quiesce(uint32_t id);
  bool isQuiescing() const { return quiescing_.load(std::memory_order_acquire); }

  // The last instance died on context: hand the monitor and its nested
  // objects to the asynchronous deleter.
  void removeLastThread(Context* context);

 private:
  std::atomic<bool> quiescing_{false};
};

}  // namespace com::veloq::zavuvivivu

#endif
