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
// Thread safety: made before main (the engine's one chunk type); value
// operations as ZavuvivivuType's.
#ifndef VQENGINE_PLUGINS_ZAVUVIVIVUCHUNKTYPE_H
#define VQENGINE_PLUGINS_ZAVUVIVIVUCHUNKTYPE_H

#include "types/ZavuvivivuObjectBaseType.h"

namespace com::veloq::zavuvivivu {

class ZavuvivivuChunkType : public ZavuvivivuObjectBaseType {
 public:
  // The text that stands for a chunk in placeholder data forms.
  static constexpr const char* kPlaceholder = "This was a chunk";

  // Made once, active at once, under the root namespace.
  ZavuvivivuChunkType();

  // Registers the ROZ methods (CMChunkMethods.h), once, at engine start.
  void initialiseMethods();

  // A new empty chunk.
  void initialise(ZavuvivivuValue& out, const CorrObjBaseConstructorArgs& args) override;
  void toString(ZavuvivivuValue v, StringBuffer& out, bool full, unsigned* backRefCounter) override;
  data_t toData(ZavuvivivuValue v, unsigned* backRefCounter, const DataSerialiseArgs& args) override;
  void parse(ZavuvivivuValue& out, StringParseArgs& args) override;
  void parse(ZavuvivivuValue& out, DataParseArgs& args) override;
};

}  // namespace com::veloq::zavuvivivu

#endif
