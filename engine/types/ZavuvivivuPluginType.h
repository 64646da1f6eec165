// ZavuvivivuPluginType: the type of an imported plug-in. A constant of this
// type is an import of its owner and is never shared with an equal one.
//
// Plug-in values are immutable; C, C++ and Java plug-in types exist only
// while something imports them.
//
// Thread safety: as ZavuvivivuType.
#ifndef VQENGINE_TYPES_ZAVUVIVIVUPLUGINTYPE_H
#define VQENGINE_TYPES_ZAVUVIVIVUPLUGINTYPE_H

#include <atomic>

#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu {

class ZavuvivivuPluginType : public ZavuvivivuType {
 public:
  ZavuvivivuPluginType(const char* name, NamedParent* parent) : ZavuvivivuType(name, parent, true) {
    isMutable = false;
  }
  bool hasIndependentLifetime() override { return false; }

  // Set while the plug-in type is being shut down: a thread of the plug-in
  // blocked on a full queue gives up ("Shutting down plugin").
  bool isShuttingDown() const { return shuttingDown_.load(std::memory_order_acquire); }
  void setShuttingDown(bool shuttingDown) { shuttingDown_.store(shuttingDown, std::memory_order_release); }

 private:
  std::atomic<bool> shuttingDown_{false};
};

}  // namespace com::veloq::zavuvivivu

#endif
