// ZavuvivivuEventType: the type object of an ROZ event type.
//
// Its fields are the type's members (ZavuvivivuTypeDependent::addMember), in
// declaration order; an event value (events/ZavuvivivuEvent) holds one slot
// per field. The type reads and writes its values in the event text form:
//
//   a.B(3,"x",C())          name, "(", the fields separated by ",", ")"
//
// parse reads white space, the full name, "(", each field through its
// type's parse, "," between fields and ")" (ZavuvivivuEvent::factory); a
// failure is an EventParserOffsetException that names the failing field and
// its byte offset. toString writes the same form without blanks. An event
// type is sendable and routable from construction; the event parser checks
// isValueType, isSendable and parsableState before it reads a line.
//
// The count of potential completed-event templates is kept for listeners
// that wait for completed events.
//
// Thread safety: as ZavuvivivuType; the template count is atomic.
#ifndef VQENGINE_EVENTS_ZAVUVIVIVUEVENTTYPE_H
#define VQENGINE_EVENTS_ZAVUVIVIVUEVENTTYPE_H

#include <atomic>
#include <cstdint>

#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu {

class ZavuvivivuEventType : public ZavuvivivuType {
 public:
  // An active event type named name under parent; fields are added with
  // addMember before events of the type are made.
  ZavuvivivuEventType(const char* name, NamedParent* parent);

  llvm::Type* getLLVMType() override;
  // A new event whose fields hold their types' defaults.
  void initialise(ZavuvivivuValue& out, const CorrObjBaseConstructorArgs& args) override;
  // Field by field through the field types (null events equal each other).
  bool equalImpl(ZavuvivivuValue a, ZavuvivivuValue b) override;
  uint64_t hashImpl(ZavuvivivuValue v) override;
  int compareImpl(ZavuvivivuValue a, ZavuvivivuValue b) override;
  void toString(ZavuvivivuValue v, StringBuffer& out, bool full, unsigned* backRefCounter) override;
  // The connectivity-data forms come with the connectivity bridge; until
  // then both throw ZavuvivivuRuntimeException (not supported).
  data_t toData(ZavuvivivuValue v, unsigned* backRefCounter, const DataSerialiseArgs& args) override;
  void parse(ZavuvivivuValue& out, StringParseArgs& args) override;
  void parse(ZavuvivivuValue& out, DataParseArgs& args) override;

  void addPotentialCompletedEventTemplate() { completedTemplates_.fetch_add(1); }
  void removePotentialCompletedEventTemplate() { completedTemplates_.fetch_sub(1); }
  uint32_t potentialCompletedEventTemplates() const { return completedTemplates_.load(); }

 private:
  std::atomic<uint32_t> completedTemplates_{0};
};

}  // namespace com::veloq::zavuvivivu

#endif
