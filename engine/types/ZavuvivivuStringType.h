// ZavuvivivuStringType: the type object of ROZ `string` values
// (ZavuvivivuString), the singleton ZavuvivivuType::stringType.
//
// Event text: a double-quoted text with the five escapes \t \n \r \" \\.
// parse skips white space, reads up to the closing quote and leaves the
// cursor just after it; it fails with a ZavuvivivuException
// ("ParseException"): "Unable to parse string: missing opening quote",
// "... missing closing quote" (also for a backslash at the end of the
// input; both set the value to null), "... invalid escape sequence". A
// parsed text that is interned yields the interned string itself.
//
// Connectivity data: converted by ConvertString; a failure becomes
// "Unable to parse string from the <kind> '<data text>': <reason>"
// ("ParseException"). toData gives an owned copy of the text, or a borrowed
// text with DataSerialiseArgs::borrowStrings.
//
// Strings compare and order by their bytes (unsigned) and hash by
// ZavuvivivuString::getHash. Event templates may match strings exactly, by
// order and by ranges; a range keeps each exclusive flag with its own value.
// Through `any` reflection a string shows one entry, "value", itself.
//
// The type holds the "+InternedStrings" table from recoverAll on; every
// static string made after that writes its row.
//
// Thread safety: as ZavuvivivuType. The table pointer is set by recoverAll
// (start-up, before any context runs ROZ) and read under the interned
// strings' write lock.
#ifndef VQENGINE_TYPES_ZAVUVIVIVUSTRINGTYPE_H
#define VQENGINE_TYPES_ZAVUVIVIVUSTRINGTYPE_H

#include <memory>

#include "types/ZavuvivivuObjectBaseType.h"

namespace com::veloq::zavuvivivu {

namespace persistence {
template <typename Header>
class Table;
class StringKeyHeader;
}  // namespace persistence

class ZavuvivivuStringStatic;

class ZavuvivivuStringType : public ZavuvivivuObjectBaseType {
 public:
  // The name of the one reflection entry of a string.
  static constexpr const char* fieldName = "value";

  ZavuvivivuStringType(const char* name, NamedParent* parent);
  ~ZavuvivivuStringType() override;

  // Registers the string methods (CMStringMethods.h, CMStringRegex.h,
  // intern) in the language's order, then the generic parse and canParse.
  void initialiseMethods();

  // The same string for a new holder: registered with args' owner and
  // counted, a static string untouched.
  static ZavuvivivuValue copy(ZavuvivivuValue v, const CorrObjBaseConstructorArgs& args);

  // Writes the "+InternedStrings" row of s when the table is held.
  static void addInternedStaticString(ZavuvivivuStringStatic* s);
  // Opens "+InternedStrings" and interns every text recorded there; the
  // table is held from then on. Nothing happens while persistence is off.
  static void recoverAll();
  // Lets the table go (engine shutdown): no more rows are written.
  static void releaseInternedTable();

  // ZavuvivivuStringStatic::empty.
  void initialise(ZavuvivivuValue& out, const CorrObjBaseConstructorArgs& args) override;
  bool equalImpl(ZavuvivivuValue a, ZavuvivivuValue b) override;
  uint64_t hashImpl(ZavuvivivuValue v) override;
  int compareImpl(ZavuvivivuValue a, ZavuvivivuValue b) override;
  void toString(ZavuvivivuValue v, StringBuffer& out, bool full, unsigned* backRefCounter) override;
  data_t toData(ZavuvivivuValue v, unsigned* backRefCounter, const DataSerialiseArgs& args) override;
  void parse(ZavuvivivuValue& out, StringParseArgs& args) override;
  void parse(ZavuvivivuValue& out, DataParseArgs& args) override;
  bool allowExactMatch() override;
  bool allowOrderingMatch() override;
  bool allowRangeMatch() override;
  // This to wildcardEventExpImpl: the listener volumes of its values
  // (events/ValueTypeVolumes.cpp).
  bool singleValueEventExpImpl(HyperVolume& hv, unsigned field, ZavuvivivuValue v) override;
  void lessThanEventExpImpl(HyperVolume& hv, unsigned field, ZavuvivivuValue v) override;
  void lessThanEqualEventExpImpl(HyperVolume& hv, unsigned field, ZavuvivivuValue v) override;
  void greaterThanEventExpImpl(HyperVolume& hv, unsigned field, ZavuvivivuValue v) override;
  void greaterThanEqualEventExpImpl(HyperVolume& hv, unsigned field, ZavuvivivuValue v) override;
  void rangedValueEventExpImpl(HyperVolume& hv, unsigned field, ZavuvivivuValue low, ZavuvivivuValue high,
                               bool lowInclusive, bool highInclusive) override;
  void lhsRangedValueEventExpImpl(HyperVolume& hv, unsigned field, ZavuvivivuValue v) override;
  void rhsRangedValueEventExpImpl(HyperVolume& hv, unsigned field, ZavuvivivuValue v) override;
  void lhsExclusiveRangedValueEventExpImpl(HyperVolume& hv, unsigned field, ZavuvivivuValue v) override;
  void rhsExclusiveRangedValueEventExpImpl(HyperVolume& hv, unsigned field, ZavuvivivuValue v) override;
  void wildcardEventExpImpl(HyperVolume& hv, unsigned field) override;
  void setEntry(const ZavuvivivuValue& obj, const ZavuvivivuValue& key, const ZavuvivivuValue& value,
                const CorrObjBaseConstructorArgs& args) override;
  ZavuvivivuValue getEntry(const ZavuvivivuValue& obj, const ZavuvivivuValue& key,
                           const CorrObjBaseConstructorArgs& args) override;
  void setField(const ZavuvivivuValue& obj, const ZavuvivivuValue& name, const ZavuvivivuValue& value,
                const CorrObjBaseConstructorArgs& args) override;
  void getEntries(const ZavuvivivuValue& obj, ZavuvivivuSequence* out, const CorrObjBaseConstructorArgs& args) override;
  void getKeys(const ZavuvivivuValue& obj, ZavuvivivuSequence* out, const CorrObjBaseConstructorArgs& args) override;
  void getTypes(const ZavuvivivuValue& obj, ZavuvivivuSequence* out, const CorrObjBaseConstructorArgs& args) override;
  void getFieldNames(const ZavuvivivuValue& obj, ZavuvivivuSequence* out,
                     const CorrObjBaseConstructorArgs& args) override;
  void getFieldTypes(const ZavuvivivuValue& obj, ZavuvivivuSequence* out,
                     const CorrObjBaseConstructorArgs& args) override;
  void getFieldValues(const ZavuvivivuValue& obj, ZavuvivivuSequence* out,
                      const CorrObjBaseConstructorArgs& args) override;
  bool supportsGetEntries() override;

 private:
  std::shared_ptr<persistence::Table<persistence::StringKeyHeader>> internedTable_;
};

}  // namespace com::veloq::zavuvivivu

#endif
