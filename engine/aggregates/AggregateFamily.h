// AggregateFamily: one aggregate function name of the name store (count,
// sum, or an aggregate declared in ROZ), grouping the AggregateType of each
// signature the function serves as its children; the AggregateFamilyView
// the layers below this one see. This layer installs the
// AggregateFamilyRegistry's hooks before main: a declared family gets one
// MSAggregateType, and the built-ins are initialiseBuiltins.
//
// get() picks the member for the signature of a call: the member named by
// the signature's text, else the first member whose window kind and
// argument count are equal and whose argument types are, position by
// position, the call's own or `any` (a wildcard on the member's side only).
// Window kinds compare exactly: an `either` member does not serve a bounded
// or unbounded call, nor the reverse.
//
// A family deletes itself when its last member leaves it (built-in members
// never leave).
//
// Thread safety: as the name store (changed under its change locks).
#ifndef VQENGINE_AGGREGATES_AGGREGATEFAMILY_H
#define VQENGINE_AGGREGATES_AGGREGATEFAMILY_H

#include <string>

#include "aggregates/AggregateType.h"
#include "types/AggregateFamilyView.h"

namespace com::veloq::zavuvivivu::esq {

class AggregateFamily : public AggregateFamilyView {
 public:
  AggregateFamily(const std::string& name, NamedParent* parent);

  // The member serving sig, or null.
  AggregateType* get(const AggregateType::Sig& sig) override;
  // The first member in child order, or null (names the defining file in
  // messages).
  AggregateType* getFirst() override;

  // Drops the member; a family left empty deletes itself.
  void remove(const std::string& localName) override;
  // One aggregate entry {package, name} for a declared family; nothing for
  // a built-in one.
  void listContents(NameStoreInfo& info) override;

  // The built-in aggregates: the name space "com.veloq.aggregates", its 14
  // families and their 62 types (AggregateFamilyBuiltins.cpp). Runs at
  // start-up under the name store's change locks, after the built-in types
  // have their methods and before the name store finishes its built-ins;
  // a second run (a later engine start in the same process) finds them and
  // does nothing.
  static void initialiseBuiltins();
};

}  // namespace com::veloq::zavuvivivu::esq

#endif
