// ZavuvivivuOptional: a value of ROZ optional<T>, either empty or holding
// exactly one value of T (see ZavuvivivuOptionalType for the type object).
//
//   ZavuvivivuValue five = ZavuvivivuValue::fromInt(5);
//   ZavuvivivuOptional* full = ZavuvivivuOptional::factory(&five, optionalOfInteger, instance);
//   full->isSet();          // true
//   full->getValue().i;     // 5
//
// A value is made empty (a type's initialise, a parse, recovery) or full
// (factory, "::init::"), becomes full at most once through set and is never
// emptied again. Its one field is the held value: graph walks of the
// scaffold (ObjectScaffold.h) visit it only when it is an object (T is not
// primitive) and not null.
//
// Text form: "optional()" or "optional(<value>)"; a second value inside the
// parentheses is a ParseException (see ZavuvivivuOptionalType). Persistent
// monitor instances get the persistent variant, whose row holds "+isSet"
// and "+value"; set marks it changed with its owner.
//
// Memory: every value is a collected object allocated by itself and listed
// with its owner (ObjectVisitorVeneer<ZavuvivivuObjectBaseGC>).
//
// Thread safety: used only by the thread that runs its owner.
#ifndef VQENGINE_TYPES_ZAVUVIVIVUOPTIONAL_H
#define VQENGINE_TYPES_ZAVUVIVIVUOPTIONAL_H

#include <cstdint>

#include "runtime/TypedValues.h"
#include "types/ObjectScaffold.h"
#include "types/ObjectVisitorVeneer.h"
#include "types/ParseString.h"
#include "types/Persistent.h"
#include "types/ToString.h"

namespace com::veloq::zavuvivivu {

class ZavuvivivuOptionalType;

class ZavuvivivuOptional : public ObjectScaffold<ZavuvivivuOptional, ObjectVisitorVeneer<ZavuvivivuObjectBaseGC> > {
 public:
  using PersistentType = persistence::Persistent<ZavuvivivuOptional, ZavuvivivuOptionalType>;
  // The bytes the memory profiler counts for one value.
  static constexpr uint64_t kProfiledSize = 64;
  // The key under which reflection shows the held value: "value".
  static const char* const fieldName;

  // The creation visitors (MakeInstance.h): new values start empty; copies
  // take the source's state (the held object is copied by the scaffold).
  ZavuvivivuOptional(ZavuvivivuType* type, const visitors::Initialise& v);
  ZavuvivivuOptional(ZavuvivivuOptional* source, const visitors::CopyAcyclic& v);
  ZavuvivivuOptional(ZavuvivivuOptional* source, const visitors::CopyShape& v);
  ZavuvivivuOptional(ZavuvivivuType* type, const visitors::RecoveryCreation& v);

  // A new full optional of optionalType (an optional<T> type) for owner
  // (may be null), holding *value.
  static ZavuvivivuOptional* factory(ZavuvivivuValue* value, ZavuvivivuType* optionalType, MThread* owner);

  // Whether the optional holds a value.
  bool isSet() override { return present_; }
  // The held object (null when empty or when T is primitive).
  ZavuvivivuObjectBase* lookup() override;
  // The held value slot (zero when empty).
  ZavuvivivuValue getValue() const { return value_; }
  // Stores *value and makes the optional full; the flag has no effect. A
  // persistent optional is then marked changed with its owner.
  void set(ZavuvivivuValue* value, bool unused);

  ZavuvivivuType* getElementType() const;

  // The scaffold's view of the fields: the held value is the only one.
  unsigned fieldCount() const { return present_ ? 1 : 0; }
  ZavuvivivuValue& field(unsigned) { return value_; }
  ZavuvivivuType* fieldType(unsigned) const { return getElementType(); }
  // The collector's mark function of the held value.
  MarkFunction elementMark() const;

  // The text form: "optional(" [value] ")".
  void applyVisitor(visitors::ToString& v);
  void applyVisitor(visitors::ParseString& v);

  // The persistence row: "+isSet", then "+value" (null when empty).
  void writeRow(persistence::TypedValuesImpl<8, 1>& row);
  void readRow(const persistence::TypedValuesImpl<8, 1>& row, persistence::RecoveredObjects* recovered);

  // The ROZ methods of every optional type (args[0] is the receiver).
  struct Methods {
    // The held value; NullPointerException "Optional does not contain a
    // value" when empty.
    static ZavuvivivuValue getOrThrow(MThread* instance, ZavuvivivuValue* args);
    // The held value, else args[1] unchanged.
    static ZavuvivivuValue getOr(MThread* instance, ZavuvivivuValue* args);
    // Whether the receiver is empty.
    static ZavuvivivuValue empty(MThread* instance, ZavuvivivuValue* args);
  };

 private:
  bool present_ = false;
  ZavuvivivuValue value_;
};

}  // namespace com::veloq::zavuvivivu

#endif
