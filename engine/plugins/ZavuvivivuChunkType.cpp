/*
 * Serves the ROZ type "chunk": it makes the values, turns them into text and connectivity data,
 * and stores and recovers their rows. The hooks below put the one type object in place during
 * static initialisation, and most later calls reach it through get(). Whether the shared table is
 * open decides if makeChunk and makeCustom give persistent or plain values, so
 * initPersistenceSchema has to run before persistent values are made. Custom values enter through
 * the datum form of parse and leave through toData, both tied to one plug-in instance; recovery
 * rebuilds empty values row by row from the same table.
 */
#include "plugins/ZavuvivivuChunkType.h"

#include <cstdio>
#include <iterator>
#include <string>

#include "connectivity/data_t.h"
#include "engineclient/StringBuffer.h"
#include "plugins/CMChunkMethods.h"
#include "execution/MThread.h"
#include "logging/LoggingService.h"
#include "execution/MThreadRecoverer.h"
#include "persistence/PersistInterface.h"
#include "plugins/PersistentZavuvivivuChunk.h"
#include "plugins/ZavuvivivuEPLPluginBinding.h"
#include "plugins/ZavuvivivuPluginType.h"
#include "runtime/EngineLogger.h"
#include "runtime/MethodRuntimeError.h"
#include "runtime/ObjectHeader.h"
#include "runtime/Schema.h"
#include "runtime/Table.h"
#include "types/LayerTypeMethods.h"
#include "types/NameStore.h"
#include "runtime/ZavuvivivuException.h"

namespace com::veloq::zavuvivivu {

// A constant initialiser takes effect before any dynamic one runs, so it cannot wipe out a pointer
// that start-up code stores here, whatever that code's priority.
ZavuvivivuType* ZavuvivivuType::chunkType = nullptr;

namespace {

// The one chunk type takes its slot among the built-in types: the hooks are
// set before the built-in types' initialisers (priority 200) run.
struct ChunkTypeHooks {
  ChunkTypeHooks() {
    makeChunkType = []() -> ZavuvivivuType* { return new ZavuvivivuChunkType(); };
    chunkTypeMethods = [](ZavuvivivuType* type) { static_cast<ZavuvivivuChunkType*>(type)->initialiseMethods(); };
  }
};
ChunkTypeHooks chunkTypeHooks __attribute__((init_priority(150)));

// The kind a datum that is no custom value is named by in refusals.
const char* kindName(trw_data_tag tag) {
  using Datum = com::tarnwell::connectivity10_11_1::data_t;
  // Going through unsigned turns a negative tag into a huge number, so the single upper bound
  // check below covers both ends of the name table.
  const auto kind = static_cast<unsigned>(tag);
  return kind < std::size(Datum::type_names) ? Datum::type_names[kind] : "empty";
}

// A stored id cell: a number, or (text kinds) a two-character tag and 1 to
// 20 decimal digits that fit 64 bits. False for text that a damaged store
// left shorter or not numeric.
bool storedId(const persistence::TypedValuesImpl<8, 3>& row, unsigned index, uint64_t& id) {
  // A row with fewer cells than expected counts as unreadable, and is not read past its end.
  if (index >= row.size()) return false;
  const persistence::TypeDisc kind = row.kindOf(index);
  if (kind != persistence::STRING && kind != persistence::REFERENCE_OR_STRING) {
    id = row[index].u;
    return true;
  }
  const char* text = row[index].s;
  // The tests run left to right and stop at the first terminator, so a short text is never read
  // beyond its end. At least one character must follow the two-character tag: "ab" is refused,
  // "ab7" goes on to the digit loop.
  if (text == nullptr || text[0] == '\0' || text[1] == '\0' || text[2] == '\0') return false;
  uint64_t value = 0;
  for (const char* p = text + 2; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return false;
    const auto digit = static_cast<uint64_t>(*p - '0');
    // Tests for overflow before multiplying. With 1844674407370955161 read so far, a next digit 5
    // still passes and gives UINT64_MAX, while a 6 lowers the limit to 1844674407370955160 and the
    // text is refused.
    if (value > (UINT64_MAX - digit) / 10) return false;
    value = value * 10 + digit;
  }
  // Written only once the whole text has been accepted; on a refusal the caller's id keeps its
  // former value.
  id = value;
  return true;
}

}  // namespace

ZavuvivivuChunkType::ZavuvivivuChunkType() : ZavuvivivuObjectBaseType("chunk", NameStore::root, true) {}

ZavuvivivuChunkType::~ZavuvivivuChunkType() { table.reset(); }

ZavuvivivuChunk* ZavuvivivuChunkType::makeChunk(const CorrObjBaseConstructorArgs& args) {
  // args.persistent is tested first, so the type object is looked up only for persistent requests;
  // a plain chunk can be made without touching chunkType.
  if (args.persistent && get()->table != nullptr) return new PersistentZavuvivivuChunk(args);
  return new ZavuvivivuChunk(args);
}

CustomChunk* ZavuvivivuChunkType::makeCustom(const CorrObjBaseConstructorArgs& args, ZavuvivivuPluginType* pluginType,
                                             const void* ownerInstance, trw_underlying_custom_t custom) {
  // On either branch the one reference in custom passes to the new chunk, so the caller must not
  // release it afterwards.
  if (args.persistent && get()->table != nullptr) {
    return new PersistentCustomChunk(args, pluginType, ownerInstance, custom);
  }
  return new CustomChunk(args, pluginType, ownerInstance, custom);
}

void ZavuvivivuChunkType::writeRow(MThread* owner, uint64_t objectId, uint64_t chunkId) {
  if (table == nullptr) return;
  persistence::TypedValuesImpl<8, 1> row(table->getSchema().userTypes());
  row.checkSize(1);
  persistence::CellValue id;
  id.u = chunkId;
  // The index counts user columns only, so "chunkId" is 0 here, whereas recoverRow finds it at 2,
  // behind the two header cells.
  row.setValue(0, persistence::REFERENCE, id);
  persistence::ObjectHeader header(owner, objectId);
  table->updateRow(header, std::move(row));
}

void ZavuvivivuChunkType::initPersistenceSchema() {
  persistence::PersistInterface* store = persistence::PersistInterface::singleton;
  // An already open table makes a repeated call do nothing, so values made earlier keep writing to
  // the same table.
  if (store == nullptr || !store->isEnabled() || table != nullptr) return;
  persistence::Schema schema("+chunks", persistence::OBJECT_HEADER);
  schema.addUserColumn("chunkId", persistence::REFERENCE);
  table = store->openTable<persistence::ObjectHeader>(schema, {}, false);
}

void ZavuvivivuChunkType::recoverObjectsImpl(MThreadRecoverer& recoverer) {
  ZavuvivivuObjectBaseType::recoverObjectsImpl(recoverer);
  if (table == nullptr) return;
  unsigned rowNumber = 0;
  // The number rises for skipped rows too, so the one in a warning is the row's position in this
  // read, counted from 0.
  for (const auto& row : table->readAllRows()) recoverRow(recoverer, row, rowNumber++);
}

void ZavuvivivuChunkType::recoverRow(MThreadRecoverer& recoverer, const persistence::TypedValuesImpl<8, 3>& row,
                                     unsigned rowNumber) {
  // Header (owning instance, object id), then "chunkId".
  uint64_t ids[3] = {0, 0, 0};
  for (unsigned i = 0; i < 3; ++i) {
    if (storedId(row, i, ids[i])) continue;
    engineLog(logging::LoggingService::WARN, "Skipping unusable row %u of table %s: cell %u is no stored id", rowNumber,
              table == nullptr ? "+chunks" : table->getSchema().getName().c_str(), i);
    return;
  }
  // A row whose owner is not being recovered is passed over silently, unlike an unreadable one,
  // which is logged above.
  MThread* owner = recoverer.findInstance(ids[0]);
  if (owner == nullptr) return;
  const CorrObjBaseConstructorArgs& args = MThread::getCorrObjConsArgs(owner);
  persistence::PersistentObject* value;
  // The row does not say which class wrote it; the choice rests on whether a plug-in has recovered
  // a value under this chunk id. Those values must therefore be known before this runs, or a
  // custom chunk comes back as one of the older interface.
  if (ZavuvivivuEPLPluginBinding::hasRecoveredChunk(ids[2])) {
    value = PersistentCustomChunk::makeRecovering(args, ids[1]);
  } else {
    value = PersistentZavuvivivuChunk::makeRecovering(args, ids[1]);
  }
  // The cells are built anew with the user column alone and the id as a number, so an id stored as
  // text reaches the recoverer in the same form that writeRow uses.
  persistence::TypedValuesImpl<8, 1> cells(table->getSchema().userTypes());
  cells.checkSize(1);
  persistence::CellValue id;
  id.u = ids[2];
  cells.setValue(0, persistence::REFERENCE, id);
  recoverer.recoveredObject(ids[1], value, std::move(cells));
}

void ZavuvivivuChunkType::initialiseMethods() {
  addMethod(new CMChunkClone(this));
  addMethod(new CMChunkCreate(this));
  addMethod(new CMChunkEmpty(this));
  addMethod(new CMChunkGetOwner(this));
}

void ZavuvivivuChunkType::initialise(ZavuvivivuValue& out, const CorrObjBaseConstructorArgs& args) {
  out = ZavuvivivuValue::fromObject(makeChunk(args));
}

void ZavuvivivuChunkType::toString(ZavuvivivuValue v, StringBuffer& out, bool full, unsigned*) {
  out << "chunk";
  if (v.o == nullptr || !full) return;
  char address[32];
  std::snprintf(address, sizeof address, " %p", static_cast<void*>(static_cast<ZavuvivivuChunk*>(v.o)->getChunk()));
  out << address;
}

ZavuvivivuType::data_t ZavuvivivuChunkType::toData(ZavuvivivuValue v, unsigned*, const DataSerialiseArgs& args) {
  // Comes before every check, so null and empty chunks also give the placeholder instead of an
  // exception.
  if (args.placeholderForms) return data_t(kPlaceholder);
  auto* chunk = static_cast<ZavuvivivuChunk*>(v.o);
  // Both fields must be null for a chunk to count as uninitialised. One that setChunk left with a
  // plug-in type but no VQ_Chunk passes here and is refused by the owner test below.
  if (chunk == nullptr || (chunk->getPluginType() == nullptr && chunk->getChunk() == nullptr)) {
    throw MethodRuntimeError("Usage of uninitialised chunk", "PluginException");
  }
  // Only the plug-in instance that made a custom value may have it back; a
  // C++ ROZ plug-in cannot take a chunk of the older interface at all.
  auto* custom = dynamic_cast<CustomChunk*>(chunk);
  // The separate null test keeps a call made without a plug-in instance from matching a custom
  // chunk whose own instance is null.
  if (custom == nullptr || args.pluginInstance == nullptr || custom->getOwnerInstance() != args.pluginInstance) {
    throw MethodRuntimeError("Chunks passed between different plugins", "PluginException");
  }
  trw_underlying_data_t shared{};
  shared.tag = trw_custom;
  // With true the copy shares the value, where copyAcyclic passes false for a deep one. The datum
  // gets a reference of its own and the chunk keeps the one it holds.
  shared.payload.custom = trw_copy_custom(custom->getCustom(), true);
  return data_t(std::move(shared));
}

void ZavuvivivuChunkType::parse(ZavuvivivuValue& out, StringParseArgs&) {
  // Cleared before the throw, so a caller that catches the exception finds null and no stale
  // pointer.
  out.o = nullptr;
  throw ZavuvivivuException("Illegal to try to send a chunk into a zavuvivivu", "OtherInternalException");
}

void ZavuvivivuChunkType::parse(ZavuvivivuValue& out, DataParseArgs& args) {
  out.o = nullptr;
  // Custom values become chunks only as results of the plug-in that made
  // them; from anywhere else they would have no owner to go back to.
  if (args.pluginType == nullptr) {
    throw ZavuvivivuException("Can't send chunk / custom data into the zavuvivivu", "OtherInternalException");
  }
  const trw_underlying_data_t& datum = args.datum.raw();
  if (datum.tag != trw_custom) {
    throw ZavuvivivuException(std::string("Couldn't parse a chunk (") + kindName(static_cast<trw_data_tag>(datum.tag)) +
                                  " instead of custom_t)",
                              "OtherInternalException");
  }
  // The chunk shares the value with the datum, which its holder releases.
  out = ZavuvivivuValue::fromObject(makeCustom(args.args, static_cast<ZavuvivivuPluginType*>(args.pluginType),
                                               args.pluginInstance, trw_copy_custom(datum.payload.custom, true)));
}

}  // namespace com::veloq::zavuvivivu
