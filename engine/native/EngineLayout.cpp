#include "native/EngineLayout.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "events/ZavuvivivuEvent.h"
#include "types/FieldSlots.h"
#include "execution/Context.h"
#include "execution/MThread.h"
#include "execution/MonitorRecord.h"
#include "types/ZavuvivivuDictionary.h"
#include "types/ZavuvivivuSequence.h"

namespace com::veloq {

using zavuvivivu::Context;
using zavuvivivu::MonitorRecord;
using zavuvivivu::MThread;
using zavuvivivu::ZavuvivivuDictionary;
using zavuvivivu::ZavuvivivuEvent;
using zavuvivivu::ZavuvivivuSequence;
using zavuvivivu::ZavuvivivuValue;

// The engine classes with virtual functions are not standard-layout, so
// offsetof on them is only conditionally supported; on this compiler and
// ABI (no virtual bases) each member still sits at one fixed offset in
// every object, which is what generated code needs.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"

std::size_t EngineLayout::mthreadMonitorRecord() {
  static_assert(std::is_same_v<decltype(MThread::monitorRecord_), MonitorRecord*>);
  return offsetof(MThread, monitorRecord_);
}

std::size_t EngineLayout::mthreadContext() {
  static_assert(std::is_same_v<decltype(MThread::context_), Context*>);
  return offsetof(MThread, context_);
}

std::size_t EngineLayout::mthreadVariableItems() {
  using Variables = decltype(MThread::variables_);
  static_assert(std::is_standard_layout_v<Variables>);
  static_assert(std::is_same_v<decltype(Variables::items_), MThread::Variable*>);
  return offsetof(MThread, variables_) + offsetof(Variables, items_);
}

std::size_t EngineLayout::mthreadTopLevelSlot() {
  static_assert(std::is_same_v<decltype(MThread::topLevelSlot_), long>, "native code loads the globals' index as 64 bits");
  return offsetof(MThread, topLevelSlot_);
}

std::size_t EngineLayout::variableSize() { return sizeof(MThread::Variable); }

std::size_t EngineLayout::variableValue() {
  static_assert(std::is_same_v<decltype(MThread::Variable::value), ZavuvivivuValue>);
  return offsetof(MThread::Variable, value);
}

std::size_t EngineLayout::mthreadLLVMData() {
  static_assert(std::is_same_v<decltype(MThread::llvmData_), MThread::LLVMData*>);
  return offsetof(MThread, llvmData_);
}

std::size_t EngineLayout::llvmDataStackLimit() {
  static_assert(std::is_same_v<decltype(MThread::LLVMData::stackLimit), const void*>);
  return offsetof(MThread::LLVMData, stackLimit);
}

std::size_t EngineLayout::llvmDataKeptParameters() {
  static_assert(std::is_same_v<decltype(MThread::LLVMData::keptParameters), ZavuvivivuValue*>);
  return offsetof(MThread::LLVMData, keptParameters);
}

std::size_t EngineLayout::monitorStopped() {
  // Read with a plain byte load.
  static_assert(std::is_same_v<decltype(MonitorRecord::stopped_), std::atomic<bool>>);
  static_assert(sizeof(std::atomic<bool>) == 1 && std::atomic<bool>::is_always_lock_free);
  return offsetof(MonitorRecord, stopped_);
}

std::size_t EngineLayout::contextRescheduleCheckCounter() {
  static_assert(std::is_same_v<decltype(Context::rescheduleCheckCounter_), uint32_t>);
  return offsetof(Context, rescheduleCheckCounter_);
}

std::size_t EngineLayout::contextRescheduleCheckMask() {
  static_assert(std::is_same_v<decltype(Context::rescheduleCheckMask_), uint32_t>);
  return offsetof(Context, rescheduleCheckMask_);
}

std::size_t EngineLayout::eventFields() {
  static_assert(std::is_same_v<decltype(ZavuvivivuEvent::fields_), ZavuvivivuValue*>);
  static_assert(offsetof(ZavuvivivuEvent, fields_) == zavuvivivu::kFieldSlotsOffset);
  return offsetof(ZavuvivivuEvent, fields_);
}

std::size_t EngineLayout::sequenceElements() {
  static_assert(std::is_same_v<decltype(ZavuvivivuSequence::elements_), ZavuvivivuSequence::Buffer>);
  return offsetof(ZavuvivivuSequence, elements_);
}

// The ring is a plain four-word record; generated code reads its words as
// unsigned 64-bit numbers and one pointer.
using Ring = ZavuvivivuSequence::Buffer;
static_assert(std::is_standard_layout_v<Ring>);

std::size_t EngineLayout::ringHead() {
  static_assert(std::is_same_v<decltype(Ring::head_), uint64_t>);
  return offsetof(Ring, head_);
}

std::size_t EngineLayout::ringTail() {
  static_assert(std::is_same_v<decltype(Ring::tail_), uint64_t>);
  return offsetof(Ring, tail_);
}

std::size_t EngineLayout::ringTable() {
  static_assert(std::is_same_v<decltype(Ring::table_), ZavuvivivuValue*>);
  return offsetof(Ring, table_);
}

std::size_t EngineLayout::ringMask() {
  static_assert(std::is_same_v<decltype(Ring::mask_), uint64_t>);
  return offsetof(Ring, mask_);
}

std::size_t EngineLayout::dictionaryCount() {
  static_assert(std::is_same_v<decltype(ZavuvivivuDictionary::count_), uint64_t>);
  return offsetof(ZavuvivivuDictionary, count_);
}

#pragma GCC diagnostic pop

}  // namespace com::veloq
