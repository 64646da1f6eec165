// ZavuvivivuDynamicCallable: the base of ROZ action values: routines used as
// values (actions and built-in methods) and closures (a routine with its
// first parameter bound).
//
// Its type is always the action type (ZavuvivivuDynamicCallableType) of its
// signature. Callers ask prepareDynamicCall how to run the value: as a
// built-in method or as a compiled action, with the argument array adjusted
// (a closure puts its bound value in front). The reflection operations below
// are what an action value held in an `any` answers; the defaults present
// nothing.
//
// Thread safety: as the object values it derives from; routines are shared
// by every thread and never change once compiled.
#ifndef VQENGINE_TYPES_ZAVUVIVIVUDYNAMICCALLABLE_H
#define VQENGINE_TYPES_ZAVUVIVIVUDYNAMICCALLABLE_H

#include "types/ObjectCC.h"

namespace com::veloq {
class StringBuffer;
}

namespace com::veloq::zavuvivivu {

class ZavuvivivuAction;
class ZavuvivivuGenericMethodCall;
class ZavuvivivuMethod;
class ZavuvivivuSequence;

class ZavuvivivuDynamicCallable : public ObjectCC<ZavuvivivuObjectBaseGC> {
 public:
  // An action value always holds something callable.
  bool isSet() override;

  // How to call this value: sets exactly one of method and action. The
  // arguments lie on the value stack, `top` pointing at the last one and
  // `limit` just past the stack's end; a closure moves them up one slot to
  // put its bound value in front and advances top (routines leave both).
  virtual void prepareDynamicCall(ZavuvivivuValue*& top, const ZavuvivivuValue* limit, ZavuvivivuMethod*& method,
                                  ZavuvivivuAction*& action) = 0;
  // Hands what the value holds to the running collection.
  virtual void markContents(GCState& state) = 0;
  // The value's text form; qualified prefixes the owner's name.
  virtual void toString(StringBuffer& out, bool full, bool qualified, unsigned* backRefCounter) = 0;
  // The generic call form (arguments as one sequence of `any`), or null.
  virtual ZavuvivivuDynamicCallable* getGeneric(MThread* instance, bool bound);

  // --- reflection through `any` ---
  virtual ZavuvivivuValue getEntry(const ZavuvivivuValue& value, const ZavuvivivuValue& key,
                                   const CorrObjBaseConstructorArgs& args);
  virtual void getEntries(const ZavuvivivuValue& value, ZavuvivivuSequence* out,
                          const CorrObjBaseConstructorArgs& args);
  virtual void getKeys(const ZavuvivivuValue& value, ZavuvivivuSequence* out, const CorrObjBaseConstructorArgs& args);
  virtual void getTypes(const ZavuvivivuValue& value, ZavuvivivuSequence* out, const CorrObjBaseConstructorArgs& args);
  virtual void getFieldNames(const ZavuvivivuValue& value, ZavuvivivuSequence* out,
                             const CorrObjBaseConstructorArgs& args);
  virtual void getFieldValues(const ZavuvivivuValue& value, ZavuvivivuSequence* out,
                              const CorrObjBaseConstructorArgs& args);

 protected:
  ZavuvivivuDynamicCallable(ZavuvivivuType* type, const CorrObjBaseConstructorArgs& args) : ObjectCC(type, args) {}
  // A copy of source (see ObjectCC).
  ZavuvivivuDynamicCallable(ZavuvivivuObjectBase* source, const CorrObjBaseConstructorArgs& args)
      : ObjectCC(source, args) {}
  // A graph copy of source (see ZavuvivivuObjectBase).
  ZavuvivivuDynamicCallable(ZavuvivivuObjectBase* source, const CorrObjBaseConstructorArgs& args,
                            vqtl::VectorCoal<ZavuvivivuObjectBase*>& copies)
      : ObjectCC(source, args, copies) {}
};

}  // namespace com::veloq::zavuvivivu

#endif
