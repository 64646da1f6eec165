// EngineLayout: where the engine fields that native code reads and writes in
// place sit in the engine's own structures, taken from the classes
// themselves (each names EngineLayout a friend), so generated code always
// matches the running program: an instance's monitor record, context,
// globals slot and native record with its stack limit and kept parameters,
// the stopped flag in a monitor's record, a
// context's reschedule-check counter and mask, an object's field array, and
// a sequence's element ring with its head, tail, slot table and mask.
//
// Thread safety: constants.
#ifndef VQENGINE_NATIVE_ENGINELAYOUT_H
#define VQENGINE_NATIVE_ENGINELAYOUT_H

#include <cstddef>

namespace com::veloq {

class EngineLayout {
 public:
  // MThread: its MonitorRecord* and its Context*.
  static std::size_t mthreadMonitorRecord();
  static std::size_t mthreadContext();
  // MThread: the pointer to its variables' storage, the index of the
  // globals among them (a long, -1 without), the size of one variable and
  // where its value slot sits in it.
  static std::size_t mthreadVariableItems();
  static std::size_t mthreadTopLevelSlot();
  static std::size_t variableSize();
  static std::size_t variableValue();
  // MThread: the pointer to its MThread::LLVMData record; in the record,
  // the stack limit and the kept parameters' slots (pointers).
  static std::size_t mthreadLLVMData();
  static std::size_t llvmDataStackLimit();
  static std::size_t llvmDataKeptParameters();
  // MonitorRecord: the stopped flag (one byte, 0 or 1).
  static std::size_t monitorStopped();
  // Context: the 32-bit reschedule-check counter and mask.
  static std::size_t contextRescheduleCheckCounter();
  static std::size_t contextRescheduleCheckMask();
  // An object with fields (event, monitor globals): its pointer to the
  // array of field slots.
  static std::size_t eventFields();
  // ZavuvivivuSequence: its element ring; in the ring, the 64-bit head and
  // tail slot numbers, the pointer to the slot table and the 64-bit mask.
  static std::size_t sequenceElements();
  static std::size_t ringHead();
  static std::size_t ringTail();
  static std::size_t ringTable();
  static std::size_t ringMask();
  // ZavuvivivuDictionary: its 64-bit entry count.
  static std::size_t dictionaryCount();
};

}  // namespace com::veloq

#endif
