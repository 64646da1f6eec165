// ZavuvivivuContextType: the built-in type "context"
// (ZavuvivivuType::contextType) of ZavuvivivuContext values.
//
// Hashable and routable, not parseable from ROZ. Equality, order and hash
// use the id alone (hash: MurmurHash64A of the id, seed 0x243fcaf1).
//
// Text form: context(<id>,"<name>",<true|false>), the name with \t \n \r
// \" and \\ escaped. Context values are never read from text: parsing
// throws "Illegal to try and send a context into a zavuvivivu"
// ("OtherInternalException").
//
// Connectivity data: with DataSerialiseArgs::structuredForms a map
// {"contextId": id, "name": name} (named "context" when typeTagged),
// otherwise the id as an integer; null gives the empty datum. Reading
// needs DataParseArgs::withinEngine (else the same refusal as text) and a
// map with "contextId" and "name"; any failure becomes "Unable to parse
// context: <cause>" ("ParseException").
//
// Reflection: keys "contextID", "name", "isPublic".
//
// Thread safety: made during start-up; value operations as ZavuvivivuType's.
#ifndef VQENGINE_TYPES_ZAVUVIVIVUCONTEXTTYPE_H
#define VQENGINE_TYPES_ZAVUVIVIVUCONTEXTTYPE_H

#include <cstdint>
#include <string>

#include "types/ZavuvivivuObjectBaseType.h"

namespace com::veloq::zavuvivivu {

class ZavuvivivuContext;

class ZavuvivivuContextType : public ZavuvivivuObjectBaseType {
 public:
  // The reflection keys.
  static const char* const contextIdField;      // "contextID"
  static const char* const contextNameField;    // "name"
  static const char* const receivesInputField;  // "isPublic"

  // Made once, active at once, under the root namespace.
  ZavuvivivuContextType();

  // A new value for the owner in args.
  static ZavuvivivuContext* create(uint64_t id, const std::string& name, bool receivesInput,
                                   const CorrObjBaseConstructorArgs& args);

  void initialise(ZavuvivivuValue& out, const CorrObjBaseConstructorArgs& args) override;
  bool equalImpl(ZavuvivivuValue a, ZavuvivivuValue b) override;
  uint64_t hashImpl(ZavuvivivuValue v) override;
  int compareImpl(ZavuvivivuValue a, ZavuvivivuValue b) override;
  void toString(ZavuvivivuValue v, StringBuffer& out, bool full, unsigned* backRefCounter) override;
  data_t toData(ZavuvivivuValue v, unsigned* backRefCounter, const DataSerialiseArgs& args) override;
  void parse(ZavuvivivuValue& out, StringParseArgs& args) override;
  void parse(ZavuvivivuValue& out, DataParseArgs& args) override;

  ZavuvivivuValue getEntry(const ZavuvivivuValue& obj, const ZavuvivivuValue& key,
                           const CorrObjBaseConstructorArgs& args) override;
  void setEntry(const ZavuvivivuValue& obj, const ZavuvivivuValue& key, const ZavuvivivuValue& value,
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
  bool supportsGetEntries() override { return true; }
};

}  // namespace com::veloq::zavuvivivu

#endif
