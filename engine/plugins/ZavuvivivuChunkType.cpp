#include "plugins/ZavuvivivuChunkType.h"

#include <cstdio>
#include <iterator>
#include <string>

#include "connectivity/data_t.h"
#include "engineclient/StringBuffer.h"
#include "plugins/CMChunkMethods.h"
#include "plugins/ZavuvivivuChunk.h"
#include "plugins/ZavuvivivuPluginType.h"
#include "runtime/MethodRuntimeError.h"
#include "types/LayerTypeMethods.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuException.h"

namespace com::veloq::zavuvivivu {

ZavuvivivuType* ZavuvivivuType::chunkType = nullptr;

namespace {

// The one chunk type, made after the built-in types (whose initialisers
// run first) so that it hangs under the name store's root like them.
[[maybe_unused]] const bool chunkTypeMade = (ZavuvivivuType::chunkType = new ZavuvivivuChunkType(),
                                             chunkTypeMethods =
                                                 [](ZavuvivivuType* type) {
                                                   static_cast<ZavuvivivuChunkType*>(type)->initialiseMethods();
                                                 },
                                             true);

// The kind a datum that is no custom value is named by in refusals.
const char* kindName(trw_data_tag tag) {
  using Datum = com::tarnwell::connectivity10_11_1::data_t;
  const auto kind = static_cast<unsigned>(tag);
  return kind < std::size(Datum::type_names) ? Datum::type_names[kind] : "empty";
}

}  // namespace

ZavuvivivuChunkType::ZavuvivivuChunkType() : ZavuvivivuObjectBaseType("chunk", NameStore::root, true) {}

void ZavuvivivuChunkType::initialiseMethods() {
  addMethod(new CMChunkClone(this));
  addMethod(new CMChunkCreate(this));
  addMethod(new CMChunkEmpty(this));
  addMethod(new CMChunkGetOwner(this));
}

void ZavuvivivuChunkType::initialise(ZavuvivivuValue& out, const CorrObjBaseConstructorArgs& args) {
  out = ZavuvivivuValue::fromObject(new ZavuvivivuChunk(args));
}

void ZavuvivivuChunkType::toString(ZavuvivivuValue v, StringBuffer& out, bool full, unsigned*) {
  out << "chunk";
  if (v.o == nullptr || !full) return;
  char address[32];
  std::snprintf(address, sizeof address, " %p", static_cast<void*>(static_cast<ZavuvivivuChunk*>(v.o)->getChunk()));
  out << address;
}

ZavuvivivuType::data_t ZavuvivivuChunkType::toData(ZavuvivivuValue v, unsigned*, const DataSerialiseArgs& args) {
  if (args.placeholderForms) return data_t(kPlaceholder);
  auto* chunk = static_cast<ZavuvivivuChunk*>(v.o);
  if (chunk == nullptr || (chunk->getPluginType() == nullptr && chunk->getChunk() == nullptr)) {
    throw MethodRuntimeError("Usage of uninitialised chunk", "PluginException");
  }
  // Only the plug-in instance that made a custom value may have it back; a
  // C++ ROZ plug-in cannot take a chunk of the older interface at all.
  auto* custom = dynamic_cast<CustomChunk*>(chunk);
  if (custom == nullptr || args.pluginInstance == nullptr || custom->getOwnerInstance() != args.pluginInstance) {
    throw MethodRuntimeError("Chunks passed between different plugins", "PluginException");
  }
  trw_underlying_data_t shared{};
  shared.tag = trw_custom;
  shared.payload.custom = trw_copy_custom(custom->getCustom(), true);
  return data_t(std::move(shared));
}

void ZavuvivivuChunkType::parse(ZavuvivivuValue& out, StringParseArgs&) {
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
  out = ZavuvivivuValue::fromObject(new CustomChunk(args.args, static_cast<ZavuvivivuPluginType*>(args.pluginType),
                                                    args.pluginInstance,
                                                    trw_copy_custom(datum.payload.custom, true)));
}

}  // namespace com::veloq::zavuvivivu
