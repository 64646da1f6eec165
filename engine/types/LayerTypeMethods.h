// LayerTypeMethods: the place in ZavuvivivuType::initialiseTypes of the
// methods of a built-in type that a layer above the types makes (the plug-in
// host's chunk type), which the types layer cannot name. The upper layer
// sets the slot during its static initialisation; initialiseTypes calls it,
// in the type's order among the built-in types, when the slot and the type
// are both there.
//
//   chunkTypeMethods = [](ZavuvivivuType* t) { static_cast<ZavuvivivuChunkType*>(t)->initialiseMethods(); };
//
// Thread safety: set before main, read at engine start.
#ifndef VQENGINE_TYPES_LAYERTYPEMETHODS_H
#define VQENGINE_TYPES_LAYERTYPEMETHODS_H

namespace com::veloq::zavuvivivu {

class ZavuvivivuType;

// Registers the methods of ZavuvivivuType::chunkType; null until set.
extern void (*chunkTypeMethods)(ZavuvivivuType* chunkType);

}  // namespace com::veloq::zavuvivivu

#endif
