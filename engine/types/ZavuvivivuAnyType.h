// ZavuvivivuAnyType: the type object of `any`, whose values hold a value of
// any other type, or nothing.
//
// An any value is one slot holding a reference to the held object itself
// (no wrapper), or null for the empty any. Primitive values are not objects:
// boxIfNeeded wraps them in a fresh box of the primitive's boxed event type
// (events/ZavuvivivuBoxedPrimitiveType), and every place that stores a
// primitive into an any goes through it; convertAnyToOrThrow is the one way
// back out. The held type of a box is its primitive, so a boxed 5 prints
// "any(integer,5)".
//
// Equality needs the same held type; the order puts the empty any first and
// values of different held types in the byte order of the held types'
// names. Event text:
//
//   any()                 the empty any
//   any(integer,5)        a type name, ",", the value in that type's text
//   @3                    an object written earlier in the same text
//
// Type names are looked up in their canonical form: blanks removed, one
// blank between two consecutive ">" (sequence<sequence<integer> >).
// Connectivity data is read by its kind (a list as sequence<any>, a map
// without name as dictionary<any,any>, a map named by a type as a value of
// that type) or, for a map named ".any" with entries "type" and "value", as
// the value of the type it names. Parse failures are ZavuvivivuExceptions
// (ParseException, IllegalArgumentException for unknown types and types
// being deleted); values nested deeper than
// StringParseArgs::kMaxNesting fail the same way, from text and from data.
//
// One instance, ZavuvivivuType::anyType ("any" in the root namespace), lives
// from start-up to the end of the process.
//
// Thread safety: the type object does not change after start-up, but for
// the listener count, which is atomic. An any value belongs to the thread
// that holds it. The text parse takes the name store's read side through
// the caller's locker (once; the caller releases it); the data parse expects
// its caller to hold that lock already.
#ifndef VQENGINE_TYPES_ZAVUVIVIVUANYTYPE_H
#define VQENGINE_TYPES_ZAVUVIVIVUANYTYPE_H

#include <atomic>
#include <cstdint>
#include <string>

#include "types/MethodImplementor.h"
#include "types/ZavuvivivuObjectBaseType.h"

namespace com::veloq::zavuvivivu {

class ZavuvivivuAnyType final : public ZavuvivivuObjectBaseType, public MethodImplementor<ZavuvivivuObjectBase> {
 public:
  ZavuvivivuAnyType(const char* name, NamedParent* parent);

  // The reference an any holds for value declared with type: null for no
  // type; a new box owned as args say for a primitive type (never shared);
  // otherwise the value itself as an object reference.
  static ZavuvivivuValue boxIfNeeded(ZavuvivivuValue value, ZavuvivivuType* type,
                                     const CorrObjBaseConstructorArgs& args);
  // The value of type target that the any holds: the held reference for the
  // any type or the held object's own type, the raw primitive for a box of
  // target. Anything else raises MethodRuntimeError
  // ("Type mismatch: <held type or empty><role> cannot be converted to
  // <target>", IllegalArgumentException). role is " key", " value" or "".
  // Nothing is converted between kinds.
  static ZavuvivivuValue convertAnyToOrThrow(ZavuvivivuValue any, ZavuvivivuType* target, const char* role);
  // The type whose name and operations stand for the held object: the
  // primitive for a box, else the object's own type.
  static ZavuvivivuType* heldType(ZavuvivivuObjectBase* held);
  // The primitive type whose box type is type, or null when type is no box.
  static ZavuvivivuType* primitiveOfBox(const ZavuvivivuType* type);

  // The type named name (taken as it is), else ZavuvivivuException
  // (IllegalArgumentException): "Unable to find type '<name>'", "'<name>' is
  // not a valid type", "Event type <name> is in the process of being
  // deleted". locked: the caller holds the name store's read side.
  static ZavuvivivuType* lookupOrThrow(const std::string& name, bool locked);
  // The canonical form of the type name in [begin, end): blanks removed,
  // one blank between two consecutive ">".
  static std::string canonicalTypeName(const char* begin, const char* end);

  // The functions of the built-in reflection methods
  // (ZavuvivivuAnyTypeMethods.h).
  struct Methods;

  // Registers parse, canParse, toString, hash, then the methods of
  // ZavuvivivuAnyTypeMethods.h in their table order; once, at engine start.
  void initialiseMethods();

  // The empty any.
  void initialise(ZavuvivivuValue& out, const CorrObjBaseConstructorArgs& args) override;
  bool equalImpl(ZavuvivivuValue a, ZavuvivivuValue b) override;
  uint64_t hashImpl(ZavuvivivuValue v) override;
  int compareImpl(ZavuvivivuValue a, ZavuvivivuValue b) override;
  // "any()" or "any(<held type>,<held value>)"; an object already numbered
  // by the counter is written "@n" instead.
  void toString(ZavuvivivuValue v, StringBuffer& out, bool full, unsigned* backRefCounter) override;
  // An empty datum for the empty any, else the held value's form written
  // with typeTagged set (so an event names its type).
  data_t toData(ZavuvivivuValue v, unsigned* backRefCounter, const DataSerialiseArgs& args) override;
  // Reads the text form at *args.cursor and leaves the cursor after ")".
  void parse(ZavuvivivuValue& out, StringParseArgs& args) override;
  // Reads connectivity data by its kind (see the file comment).
  void parse(ZavuvivivuValue& out, DataParseArgs& args) override;
  // Reads connectivity data as a value of the type named typeName whatever
  // the data's kind.
  void parseWithType(ZavuvivivuValue& out, DataParseArgs& args, const std::string& typeName);

  // The collector marks what an any holds through the held type.
  MarkFunction getMarkFunction() override;
  static ZavuvivivuObjectBase* markFunction(ZavuvivivuType* type, ZavuvivivuValue value, GCState& state);

  // Adds the any type's entry (parent's name, "any") to the listing.
  void listContents(NameStoreInfo& info) override;

  // Listeners on event templates of type any, in all contexts.
  void addListener() { listeners_.fetch_add(1); }
  void removeListener() { listeners_.fetch_sub(1); }
  uint32_t listenerCount() const { return listeners_.load(); }

 private:
  void parseData(ZavuvivivuValue& out, DataParseArgs& args, const std::string* typeName);

  std::atomic<uint32_t> listeners_{0};
};

}  // namespace com::veloq::zavuvivivu

#endif
