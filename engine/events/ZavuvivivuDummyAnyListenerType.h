// ZavuvivivuDummyAnyListenerType: the one record type that stands for
// templates on the `any` type. The semantic checker and the registration of
// compiled event expressions state the field constraints of an `any`
// template on its two fields, "typeName" (string) and "values"
// (dictionary<string,any>), both indexable.
//
// It describes templates only: no value of it is ever made, and it cannot
// be sent as an event. The type is never activated (no index prototype, no routing indices, no ::init::),
// is not listed by name, and its four conversions throw
// ZavuvivivuException ("OtherInternalException", "Internal error: Dummy any
// listener type should not be called on to ... instance"): a caller that
// reaches them has mistaken it for a real event type.
//
// One instance exists for the whole process, made during static
// initialisation after dictionary<string,any> and held in
// ZavuvivivuType::dummyAnyListenerType.
//
// Thread safety: not changed after start-up; read from every thread.
#ifndef VQENGINE_EVENTS_ZAVUVIVIVUDUMMYANYLISTENERTYPE_H
#define VQENGINE_EVENTS_ZAVUVIVIVUDUMMYANYLISTENERTYPE_H

#include <string>

#include "events/ZavuvivivuEventType.h"

namespace com::veloq::zavuvivivu {

class ZavuvivivuDummyAnyListenerType final : public ZavuvivivuEventType {
 public:
  // The type named name in the root namespace with its two fields, both
  // listed as indexable members.
  explicit ZavuvivivuDummyAnyListenerType(const std::string& name);

  bool visible() const override;
  // Every member may be constrained.
  bool isIndexable(ZavuvivivuMember* member) override;
  // Each throws; the parses first set out to null.
  void toString(ZavuvivivuValue v, StringBuffer& out, bool full, unsigned* backRefCounter) override;
  data_t toData(ZavuvivivuValue v, unsigned* backRefCounter, const DataSerialiseArgs& args) override;
  void parse(ZavuvivivuValue& out, StringParseArgs& args) override;
  void parse(ZavuvivivuValue& out, DataParseArgs& args) override;
};

}  // namespace com::veloq::zavuvivivu

#endif
