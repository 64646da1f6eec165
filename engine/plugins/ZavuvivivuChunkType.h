// ZavuvivivuChunkType: the built-in type "chunk" (ZavuvivivuType::
// chunkType) of opaque plug-in data (ZavuvivivuChunk.h). ROZ code holds
// chunks and hands them back to plug-in methods; it cannot look inside,
// only copy them ("clone"), make an empty one, ask whether one is empty and
// which plug-in owns it (CMChunkMethods.h).
//
// Text form: "chunk" (with the full form and a payload, " " and the
// address of the held chunk of the older interface). Chunks are never read
// from text: "Illegal to try to send a chunk into a zavuvivivu"
// ("OtherInternalException").
//
// Connectivity data: with DataSerialiseArgs::placeholderForms the text
// "This was a chunk". Otherwise a chunk goes only to the C++ plug-in
// instance that made it (DataSerialiseArgs::pluginInstance), as a custom
// datum sharing the very value the plug-in returned; any other chunk that
// holds a payload fails with "Chunks passed between different plugins", an
// empty one with "Usage of uninitialised chunk" (MethodRuntimeError,
// "PluginException"). Reading makes a CustomChunk of the plug-in type and
// instance of DataParseArgs from a custom datum; without a plug-in there
// "Can't send chunk / custom data into the zavuvivivu", and a datum of
// another kind gives "Couldn't parse a chunk (<kind> instead of custom_t)"
// (both "OtherInternalException").
//
// Persistence: the values of persistent monitor instances are
// PersistentZavuvivivuChunk / PersistentCustomChunk with rows in "+chunks"
// (object header, "chunkId"), opened when persistence is on. Recovery makes
// an empty value for each row whose owner is being recovered: a custom one
// when a C++ ROZ plug-in recovered a value under the row's id, else one for
// the older interface; rows of other owners are skipped, and so are rows
// whose cells a damaged store left unreadable (WARN naming the table and
// the row).
//
// Thread safety: made before main (the engine's one chunk type); value
// operations as ZavuvivivuType's.
#ifndef VQENGINE_PLUGINS_ZAVUVIVIVUCHUNKTYPE_H
#define VQENGINE_PLUGINS_ZAVUVIVIVUCHUNKTYPE_H

#include <cstdint>
#include <memory>

#include "connectivity/trw_data.h"
#include "types/ZavuvivivuObjectBaseType.h"

namespace com::veloq::zavuvivivu {

class CustomChunk;
class ZavuvivivuChunk;
class ZavuvivivuPluginType;
namespace persistence {
class ObjectHeader;
template <typename Header>
class Table;
template <unsigned N, unsigned M>
class TypedValuesImpl;
}  // namespace persistence

class ZavuvivivuChunkType : public ZavuvivivuObjectBaseType {
 public:
  // The text that stands for a chunk in placeholder data forms.
  static constexpr const char* kPlaceholder = "This was a chunk";

  // Made once, active at once, under the root namespace.
  ZavuvivivuChunkType();
  ~ZavuvivivuChunkType() override;

  // A new empty chunk for the owner in args: persistent when args ask for a
  // persistent object and the table is open (a value with an object id but
  // no row could not be found again at recovery), else plain.
  static ZavuvivivuChunk* makeChunk(const CorrObjBaseConstructorArgs& args);
  // The same rule for a chunk holding custom (one reference taken over).
  static CustomChunk* makeCustom(const CorrObjBaseConstructorArgs& args, ZavuvivivuPluginType* pluginType,
                                 const void* ownerInstance, trw_underlying_custom_t custom);
  // The engine's chunk type.
  static ZavuvivivuChunkType* get() { return static_cast<ZavuvivivuChunkType*>(chunkType); }
  // Writes the row of object objectId of owner (null: none) with chunkId.
  void writeRow(MThread* owner, uint64_t objectId, uint64_t chunkId);

  // Opens "+chunks" when persistence is enabled (once).
  void initPersistenceSchema() override;
  // The base recovery, then every stored row through recoverRow.
  void recoverObjectsImpl(MThreadRecoverer& recoverer) override;
  // One stored row (header cells, then "chunkId"); rowNumber names it in
  // the WARN line of an unusable row. A cell stored as text holds a
  // two-character tag, then the decimal id.
  void recoverRow(MThreadRecoverer& recoverer, const persistence::TypedValuesImpl<8, 3>& row, unsigned rowNumber);

  // Registers the ROZ methods (CMChunkMethods.h), once, at engine start.
  void initialiseMethods();

  // A new empty chunk.
  void initialise(ZavuvivivuValue& out, const CorrObjBaseConstructorArgs& args) override;
  void toString(ZavuvivivuValue v, StringBuffer& out, bool full, unsigned* backRefCounter) override;
  data_t toData(ZavuvivivuValue v, unsigned* backRefCounter, const DataSerialiseArgs& args) override;
  void parse(ZavuvivivuValue& out, StringParseArgs& args) override;
  void parse(ZavuvivivuValue& out, DataParseArgs& args) override;

  // The persistence table of the values; null until opened.
  std::shared_ptr<persistence::Table<persistence::ObjectHeader> > table;
};

}  // namespace com::veloq::zavuvivivu

#endif
