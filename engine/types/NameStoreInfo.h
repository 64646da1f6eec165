// NameStoreInfo: the listing of named objects that management requests show,
// filled by the listContents operations of the name tree.
//
// Five lists: event types, timers, monitors, Java applications and
// aggregates. Each element names its object by package and local name, as
// heap copies (strdup) that the consumer of the listing frees; the listing
// frees only its lists' storage.
//
// Thread safety: built by one thread under the read side of
// NameStore::namestoreLock.
#ifndef VQENGINE_TYPES_NAMESTOREINFO_H
#define VQENGINE_TYPES_NAMESTOREINFO_H

#include <cstdint>

#include "vqtl/Vector.h"

namespace com::veloq::zavuvivivu {

struct NamedObjectInfo {
  char* packageName = nullptr;
  char* name = nullptr;
};
struct NamedEventTypeInfo : NamedObjectInfo {
  // Listeners registered on the type, in all contexts.
  int32_t listenerCount = 0;
};
struct NamedTimerInfo : NamedObjectInfo {
  // Timers of the kind armed now, in all contexts.
  uint32_t count = 0;
};
struct NamedMonitorInfo : NamedObjectInfo {
  // Instances of the monitor in all contexts.
  int32_t liveInstances = 0;
};
struct NamedJavaApplicationInfo : NamedObjectInfo {
  // Java listeners the application has attached, over all its expressions.
  int32_t listenerCount = 0;
};
struct NamedAggregateInfo : NamedObjectInfo {};

class NameStoreInfo {
 public:
  vqtl::Vector<NamedEventTypeInfo> eventTypes;
  vqtl::Vector<NamedTimerInfo> timers;
  vqtl::Vector<NamedMonitorInfo> monitors;
  vqtl::Vector<NamedJavaApplicationInfo> javaApplications;
  vqtl::Vector<NamedAggregateInfo> aggregates;
};

}  // namespace com::veloq::zavuvivivu

#endif
