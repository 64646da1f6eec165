#include "native/EngineLayout.h"

#include <atomic>
#include <cstddef>
#include <cstring>
#include <stdexcept>
#include <type_traits>

#include "events/ZavuvivivuEvent.h"
#include "execution/Context.h"
#include "execution/Monitor.h"
#include "execution/MThread.h"

namespace com::veloq {

using zavuvivivu::Context;
using zavuvivivu::Monitor;
using zavuvivivu::MThread;
using zavuvivivu::ZavuvivivuEvent;

namespace {

// The engine keeps these fields private; native code is their one reader
// from outside. An explicit instantiation may name a private member, so
// each field's member pointer is taken by instantiating FieldOf for it,
// without widening the classes' interfaces.
template <class Tag, auto Member>
struct FieldOf {
  friend constexpr auto memberOf(Tag) { return Member; }
};

struct MThreadMonitor { friend constexpr auto memberOf(MThreadMonitor); };
struct MThreadContext { friend constexpr auto memberOf(MThreadContext); };
struct MThreadVariables { friend constexpr auto memberOf(MThreadVariables); };
struct MThreadTopLevelSlot { friend constexpr auto memberOf(MThreadTopLevelSlot); };
struct MonitorStopped { friend constexpr auto memberOf(MonitorStopped); };
struct ContextCounter { friend constexpr auto memberOf(ContextCounter); };
struct ContextMask { friend constexpr auto memberOf(ContextMask); };
struct EventFields { friend constexpr auto memberOf(EventFields); };

template struct FieldOf<MThreadMonitor, &MThread::monitor_>;
template struct FieldOf<MThreadContext, &MThread::context_>;
template struct FieldOf<MThreadVariables, &MThread::variables_>;
template struct FieldOf<MThreadTopLevelSlot, &MThread::topLevelSlot_>;
template struct FieldOf<MonitorStopped, &Monitor::stopped_>;
template struct FieldOf<ContextCounter, &Context::rescheduleCheckCounter_>;
template struct FieldOf<ContextMask, &Context::rescheduleCheckMask_>;
template struct FieldOf<EventFields, &ZavuvivivuEvent::fields_>;

// The offset a data member pointer stands for: on this ABI (Itanium C++) a
// pointer to a data member of a class without virtual bases is that offset.
template <class Class, class Field>
std::size_t offsetOf(Field Class::*member) {
  std::ptrdiff_t offset;
  static_assert(sizeof(member) == sizeof(offset));
  std::memcpy(&offset, &member, sizeof(offset));
  return static_cast<std::size_t>(offset);
}

// The element type of the instance's variables.
template <class Element>
Element elementOf(vqtl::Vector<Element> MThread::*);
using Variable = decltype(elementOf(memberOf(MThreadVariables{})));
using Variables = vqtl::Vector<Variable>;

}  // namespace

std::size_t EngineLayout::mthreadMonitor() { return offsetOf(memberOf(MThreadMonitor{})); }
std::size_t EngineLayout::mthreadContext() { return offsetOf(memberOf(MThreadContext{})); }

std::size_t EngineLayout::mthreadVariableItems() {
  // The vector keeps its storage pointer private too; it is found once as
  // the word of a one-element vector that holds what items() gives.
  static_assert(std::is_standard_layout_v<Variables>);
  static const std::size_t itemsOffset = [] {
    Variables probe;
    probe.add(Variable{});
    const auto* bytes = reinterpret_cast<const unsigned char*>(&probe);
    for (std::size_t at = 0; at + sizeof(void*) <= sizeof(Variables); at += alignof(void*)) {
      void* word;
      std::memcpy(&word, bytes + at, sizeof(word));
      if (word == probe.items()) return at;
    }
    throw std::logic_error("The storage pointer of the instance's variables was not found");
  }();
  return offsetOf(memberOf(MThreadVariables{})) + itemsOffset;
}

std::size_t EngineLayout::mthreadTopLevelSlot() {
  static_assert(std::is_same_v<decltype(memberOf(MThreadTopLevelSlot{})), long MThread::*>,
                "native code loads the globals' index as 64 bits");
  return offsetOf(memberOf(MThreadTopLevelSlot{}));
}

std::size_t EngineLayout::variableSize() { return sizeof(Variable); }
std::size_t EngineLayout::variableValue() { return offsetof(Variable, value); }

std::size_t EngineLayout::monitorStopped() {
  // Read with a plain byte load.
  static_assert(sizeof(std::atomic<bool>) == 1 && std::atomic<bool>::is_always_lock_free);
  return offsetOf(memberOf(MonitorStopped{}));
}

std::size_t EngineLayout::contextRescheduleCheckCounter() {
  static_assert(std::is_same_v<decltype(memberOf(ContextCounter{})), uint32_t Context::*>);
  return offsetOf(memberOf(ContextCounter{}));
}

std::size_t EngineLayout::contextRescheduleCheckMask() {
  static_assert(std::is_same_v<decltype(memberOf(ContextMask{})), uint32_t Context::*>);
  return offsetOf(memberOf(ContextMask{}));
}

std::size_t EngineLayout::eventFields() { return offsetOf(memberOf(EventFields{})); }

}  // namespace com::veloq
