// ZavuvivivuObjectBaseType: the common base of the types whose values are
// object values (events, sequences, dictionaries, optionals, channels,
// exceptions, listeners, streams, annotations, ...).
//
// It adds the three steps with which every object type handles objects met
// more than once in one text or data conversion, and the factories of the
// four generic methods every object type offers in ROZ ("parse" and
// "canParse" on the type, "toString" and "hash" on a value; see
// CMObjectBaseMethods.h):
//
//   void MyType::toString(ZavuvivivuValue v, StringBuffer& out, bool full, unsigned* counter) {
//     if (handleToString(v.o, out, counter)) return;      // wrote "@n"
//     ...write the object in full...
//   }
//   void MyType::parse(ZavuvivivuValue& out, StringParseArgs& args) {
//     if (handleParseRepititions(args, out, true)) return; // read "@n"
//     ...create the object, args.addAlias(it), read its contents...
//   }
//
// Contracts: equalImpl, hashImpl and compareImpl are internal errors here
// (an object type that supports them overrides them); reaching them logs
// CRIT and stops the process. handleParseRepititions clears `value` before
// every exception it raises. handleToData raises ZavuvivivuException
// ("IllegalArgumentException") on a cycle.
//
// Thread safety: as ZavuvivivuType. The shared steps change only the walk
// indexes of the objects handed to them and the caller's counter.
#ifndef VQENGINE_TYPES_ZAVUVIVIVUOBJECTBASETYPE_H
#define VQENGINE_TYPES_ZAVUVIVIVUOBJECTBASETYPE_H

#include "types/MarkObjectValue.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu {

class ZavuvivivuMethod;

class ZavuvivivuObjectBaseType : public ZavuvivivuType {
 public:
  ZavuvivivuObjectBaseType(const char* name, NamedParent* parent, bool activateNow);

  // The type of an object reference in native code.
  llvm::Type* getLLVMType() override;
  // Internal errors: see the file comment.
  bool equalImpl(ZavuvivivuValue a, ZavuvivivuValue b) override;
  uint64_t hashImpl(ZavuvivivuValue v) override;
  int compareImpl(ZavuvivivuValue a, ZavuvivivuValue b) override;

  // --- virtual operations, after ZavuvivivuType's ---
  // The collector's mark function of this type's values; the base gives
  // markObjectValue.
  virtual MarkFunction getMarkFunction();
  // The mark function of values of any type: null for a primitive, the
  // type's own for an object type or an action type, else markObjectValue.
  static MarkFunction markFunctionOf(ZavuvivivuType* type);

  // The four generic methods, made for `type` and owned by it once added.
  static ZavuvivivuMethod* getParseMethod(ZavuvivivuType* type);
  static ZavuvivivuMethod* getCanParseMethod(ZavuvivivuType* type);
  static ZavuvivivuMethod* getToStringMethod(ZavuvivivuType* type);
  static ZavuvivivuMethod* getHashMethod(ZavuvivivuType* type);

  // When this type hasReferences, records the receiver of its "clone",
  // "toString" and "getFieldValues" routines as mutated: they write walk
  // indexes into the objects they visit.
  void setGraphMethodsMutating();

  // Writing: with a counter, an object numbered before in this output is
  // written as "@n" (returns true: the caller writes nothing more); an
  // object met for the first time takes the next number (returns false).
  // Without a counter returns false.
  static bool handleToString(ZavuvivivuObjectBase* object, StringBuffer& out, unsigned* counter);
  // Reading: when the text at the cursor is "@n", stores alias n of the
  // parse into `value` and returns true; else consumes nothing and returns
  // false. Raises ZavuvivivuException with the messages of the alias rules
  // ("Unexpected value in @ position", ...). checkType: the alias must be
  // an object of this very type (false for `any`).
  bool handleParseRepititions(StringParseArgs& args, ZavuvivivuValue& value, bool checkType);
  // Connectivity data: numbers an object met for the first time; an object
  // met again deeper than 10000 levels or than the count of distinct
  // objects raises "Cannot send an object containing cycles to
  // connectivity plugins". Returns false when it does not raise.
  static bool handleToData(ZavuvivivuObjectBase* object, unsigned* counter, const DataSerialiseArgs& args);

 protected:
  // Logs CRIT naming `operation` and this type, then stops the process.
  [[noreturn]] void unsupported(const char* operation);
};

}  // namespace com::veloq::zavuvivivu

#endif
