// PluginCFunctions: the engine's side of the C plug-in interface's handles
// (eplplugin/vq_cplugin.h): the five tables of host functions that C
// plug-ins call, the records behind value and argument-list handles, and
// the saved-exception slot through which host functions report failures.
//
//   PluginType argument(&slot, context, ZavuvivivuType::integerType);
//   VQ_PluginType_Stubs* handle = makeValueHandle(&argument);
//   function(contextHandle, listHandle, resultHandle, kind);   // the plug-in's
//   destroyValueHandle(handle);   // releases what the plug-in still holds
//
// No exception leaves a host function: each catches what the operation it
// calls throws (VQ_TypeException as kind 1, VQ_BoundsException as kind 3,
// any other as kind 0), keeps its message in the calling thread's slot and
// returns 0, 0.0, false or null. A null handle is a type exception. The
// slot is one per thread, so calls of different contexts never see each
// other's failures, and every call into a library starts with it empty
// (TrackingStructure); within a call it holds the last failure until
// cleared (the kind stays after a clear).
//
// Thread safety: the tables are constant; handles belong to their call's
// thread; the slot is the calling thread's own.
#ifndef VQENGINE_PLUGINS_PLUGINCFUNCTIONS_H
#define VQENGINE_PLUGINS_PLUGINCFUNCTIONS_H

#include <cstdint>

#include "eplplugin/vq_cplugin.h"
#include "vqtl/HashMap.h"

namespace com::veloq::zavuvivivu {

class PluginType;

extern const VQ_PluginContext_Functions pluginContext_Functions;
extern const VQ_PluginChunk_Functions pluginChunk_Functions;
extern const VQ_PluginType_Functions pluginType_Functions;
extern const VQ_PluginTypeList_Functions pluginTypeList_Functions;
extern const VQ_PluginZavuvivivuInterface_Functions pluginZavuvivivuInterface_Functions;

// The record behind a value handle.
struct PluginTypeStubState {
  explicit PluginTypeStubState(PluginType* v) : value(v) {}

  PluginType* value;  // not owned
  // Handles of single elements by index (getSequenceElement); owned.
  vqtl::HashMap<VQ_PluginType_Stubs*, uint32_t> elementHandles;
  // Handles of all elements (getSequenceElements); owned, null until asked.
  VQ_PluginType_Stubs** elementHandleArray = nullptr;
  uint64_t elementHandleCount = 0;
  // The chunk handles of all elements, or a byte per boolean element;
  // owned (not the chunk handles), null until asked.
  void* elementBuffer = nullptr;
  uint64_t elementBufferCount = 0;
};

// The record behind an argument-list handle: the arguments' value handles
// in parameter order (not owned).
struct PluginTypeListState {
  VQ_PluginType_Stubs* const* handles;
  uint64_t size;
};

// A new handle over value (not owned).
VQ_PluginType_Stubs* makeValueHandle(PluginType* value);
// Destroys handle: its element handles, then the element arrays it still
// holds (released as their release functions do), then the record. Never
// throws; null is ignored.
void destroyValueHandle(VQ_PluginType_Stubs* handle);

// A value handle and its record in one object, for the arguments and the
// result of a call, which live in the call's frame. Destroyed as
// destroyValueHandle destroys a handle.
class ValueHandle {
 public:
  explicit ValueHandle(PluginType* value) : state_(value), stubs_{&state_, &pluginType_Functions} {}
  ~ValueHandle();
  ValueHandle(const ValueHandle&) = delete;
  ValueHandle& operator=(const ValueHandle&) = delete;

  VQ_PluginType_Stubs* handle() { return &stubs_; }

 private:
  PluginTypeStubState state_;
  VQ_PluginType_Stubs stubs_;
};

// The calling thread's saved-exception slot.
class SavedException {
 public:
  static constexpr uint32_t kPlugin = VQ_EXCEPTION_PLUGIN;
  static constexpr uint32_t kType = VQ_EXCEPTION_TYPE;
  static constexpr uint32_t kBounds = VQ_EXCEPTION_BOUNDS;

  // Replaces what the slot holds.
  static void store(uint32_t kind, const char* message);
  static bool held();
  // The kind last stored (0 before any).
  static uint32_t kind();
  // The held message; "" when none.
  static const char* message();
  // Empties the slot; the kind stays.
  static void clear();
};

}  // namespace com::veloq::zavuvivivu

#endif
