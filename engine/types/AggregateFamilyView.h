// AggregateFamilyView: what the layers below aggregates/ see of one
// aggregate function name of the name store (count, sum, or an aggregate
// declared in ROZ), the parent of the AggregateTypeView of each signature
// the function serves. aggregates/ (AggregateFamily) implements it; the
// checker resolves a call's name to one in the name store and asks it for
// the member that serves the call's signature.
//
// Thread safety: as the name store (changed under its change locks).
#ifndef VQENGINE_TYPES_AGGREGATEFAMILYVIEW_H
#define VQENGINE_TYPES_AGGREGATEFAMILYVIEW_H

#include <string>

#include "types/AggregateTypeView.h"
#include "types/NamedObject.h"

namespace com::veloq::zavuvivivu {

class AggregateFamilyView : public NamedParent {
 public:
  AggregateFamilyView(const std::string& name, NamedParent* parent) : NamedParent(name, parent) {}

  // The member serving sig, or null (the rule is the implementation's).
  virtual AggregateTypeView* get(const AggregateTypeView::Sig& sig) = 0;
  // The first member in child order, or null (names the defining file in
  // messages).
  virtual AggregateTypeView* getFirst() = 0;
};

}  // namespace com::veloq::zavuvivivu

#endif
