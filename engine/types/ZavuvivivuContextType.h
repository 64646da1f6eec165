// ZavuvivivuContextType: the built-in type "context"
// (ZavuvivivuType::contextType) of ZavuvivivuContext values.
//
// Hashable and routable, not parseable from ROZ. Equality, order (unsigned)
// and hash use the id alone (hash: MurmurHash64A of the id, seed
// 0x243fcaf1).
//
// ROZ methods, registered once by ZavuvivivuType::initialiseTypes, in this
// order (CMContextMethods.h): toString, hash, isPublic, ::init::(string),
// ::init::(string, boolean), current, getId, getName, yield,
// throwStdException, throwNonStdException, iqSize.
//
// Text form: context(<id>,"<name>",<true|false>), the name with \t \n \r
// \" and \\ escaped. Context values are never read from text: parsing
// throws "Illegal to try and send a context into a zavuvivivu"
// ("OtherInternalException").
//
// Connectivity data: with DataSerialiseArgs::placeholderForms the text
// "This was a context"; else with structuredForms a map {"contextId": id,
// "name": name} (named "context" when typeTagged); otherwise the id as an
// integer; null gives the empty datum. Reading needs
// DataParseArgs::withinEngine (else the same refusal as text) and a map with
// "contextId" and "name"; any failure becomes "Unable to parse context:
// <cause>" ("ParseException"). The receives-input flag is neither written
// nor read (a value read back is not public).
//
// Reflection: keys "contextID", "name", "isPublic"; setEntry and setField
// are refused.
//
// Persistence: values of persistent monitor instances are PersistentContext
// with rows in the table "context" ("+ctxId", "+name", "+receivesInput"),
// opened when persistence is on; recoverObjectsImpl makes an empty value for
// each row whose owner is being recovered (rows of other owners are skipped)
// and the row fills it in the later phase.
//
// Thread safety: made, given its methods and its table during start-up;
// value operations as ZavuvivivuType's.
#ifndef VQENGINE_TYPES_ZAVUVIVIVUCONTEXTTYPE_H
#define VQENGINE_TYPES_ZAVUVIVIVUCONTEXTTYPE_H

#include <cstdint>
#include <memory>
#include <string>

#include "types/ZavuvivivuObjectBaseType.h"

namespace com::veloq::zavuvivivu {

class ZavuvivivuContext;
namespace persistence {
class ObjectHeader;
template <typename Header>
class Table;
}  // namespace persistence

class ZavuvivivuContextType : public ZavuvivivuObjectBaseType {
 public:
  // The reflection keys.
  static const char* const contextIdField;      // "contextID"
  static const char* const contextNameField;    // "name"
  static const char* const receivesInputField;  // "isPublic"

  // The text that stands for a value in placeholder data forms.
  static constexpr const char* kPlaceholder = "This was a context";

  // Made once, active at once, under the root namespace.
  ZavuvivivuContextType();
  ~ZavuvivivuContextType() override;

  // A new value for the owner in args: a PersistentContext (its row
  // registered at once) when args ask for a persistent object and the table
  // is open.
  static ZavuvivivuContext* create(uint64_t id, const std::string& name, bool receivesInput,
                                   const CorrObjBaseConstructorArgs& args);
  // The same for a copy of source (id, name and flag).
  static ZavuvivivuContext* create(const ZavuvivivuContext* source, const CorrObjBaseConstructorArgs& args);

  // Registers the ROZ methods (once, at engine start).
  void initialiseMethods();
  // Opens the table "context" when persistence is enabled (once).
  void initPersistenceSchema() override;
  // The base recovery, then an empty PersistentContext for every row whose
  // owner is being recovered, handed to the recoverer with its row.
  void recoverObjectsImpl(MThreadRecoverer& recoverer) override;

  void initialise(ZavuvivivuValue& out, const CorrObjBaseConstructorArgs& args) override;
  // A recovered slot admits a context or none (read as the default).
  bool admitsRecovered(ZavuvivivuObjectBase* object) override { return object == nullptr || isOwnValue(object); }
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

  // The persistence table of the values; null until opened.
  std::shared_ptr<persistence::Table<persistence::ObjectHeader> > table;
};

}  // namespace com::veloq::zavuvivivu

#endif
