// AggregateFamilyRegistry: the hooks through which aggregates/ makes the
// aggregate families for the layers below it, which cannot name its
// classes: the family and type of an aggregate declared in ROZ (the
// checker's declarations and the compiler's "unknown aggregate"
// placeholder) and the built-in families, which ZavuvivivuType's
// initialiseTypes enters in their place of its order. aggregates/ installs
// them from a static initialiser that runs before the built-in types' (a
// lower init_priority than theirs, 200), as LayerTypeMethods' are.
//
//   AggregateTypeView* type = AggregateFamilyRegistry::declare("wavg", space, sig, floatType);
//   type->getParent();   // the new family "wavg"
//
// Thread safety: installed before main; the calls run under the name
// store's change locks (as the families they make).
#ifndef VQENGINE_TYPES_AGGREGATEFAMILYREGISTRY_H
#define VQENGINE_TYPES_AGGREGATEFAMILYREGISTRY_H

#include <string>

#include "types/AggregateTypeView.h"

namespace com::veloq::zavuvivivu {

class NamedParent;

class AggregateFamilyRegistry {
 public:
  struct Hooks {
    // Makes the family name under parent (a clash is resolved by the name
    // store) and its one member of sig, whose routines are ROZ actions
    // still to be added; the member is not yet active.
    AggregateTypeView* (*declare)(const std::string& name, NamedParent* parent, const AggregateTypeView::Sig& sig,
                                  ZavuvivivuType* returnType) = nullptr;
    // Enters the built-in families and their types (a second run finds
    // them and does nothing).
    void (*initialiseBuiltins)() = nullptr;
  };

  static void install(const Hooks& hooks);

  // The hooks' calls; ZavuvivivuException ("OtherInternalException") when
  // no layer installed them.
  static AggregateTypeView* declare(const std::string& name, NamedParent* parent, const AggregateTypeView::Sig& sig,
                                    ZavuvivivuType* returnType);
  static void initialiseBuiltins();
};

}  // namespace com::veloq::zavuvivivu

#endif
