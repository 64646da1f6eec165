// EngineLayout: where the engine fields that native code reads and writes in
// place sit in the engine's own structures, taken from the classes
// themselves, so generated code always matches the running program: an
// instance's monitor, context and globals slot, a monitor's stopped flag, a
// context's reschedule-check counter and mask, and an object's field array.
//
// Thread safety: constants.
#ifndef VQENGINE_NATIVE_ENGINELAYOUT_H
#define VQENGINE_NATIVE_ENGINELAYOUT_H

#include <cstddef>

namespace com::veloq {

class EngineLayout {
 public:
  // MThread: its Monitor* and its Context*.
  static std::size_t mthreadMonitor();
  static std::size_t mthreadContext();
  // MThread: the pointer to its variables' storage, the index of the
  // globals among them (a long, -1 without), the size of one variable and
  // where its value slot sits in it.
  static std::size_t mthreadVariableItems();
  static std::size_t mthreadTopLevelSlot();
  static std::size_t variableSize();
  static std::size_t variableValue();
  // Monitor: the stopped flag (one byte, 0 or 1).
  static std::size_t monitorStopped();
  // Context: the 32-bit reschedule-check counter and mask.
  static std::size_t contextRescheduleCheckCounter();
  static std::size_t contextRescheduleCheckMask();
  // An object with fields (event, monitor globals): its pointer to the
  // array of field slots.
  static std::size_t eventFields();
};

}  // namespace com::veloq

#endif
