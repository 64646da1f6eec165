// LayerTypeMethods: the hooks through which a layer above the types supplies
// a built-in type that the types layer cannot name (the plug-in host's chunk
// type): its maker, which the built-in types' static initialisation calls in
// the type's own slot of their order (so the type takes its name-store id
// among them), and its methods, which ZavuvivivuType::initialiseTypes adds
// in the same place of its order. The upper layer sets both from a static
// initialiser that runs before the built-in types' (a lower init_priority
// than theirs, 200); a program without that layer has no chunk type.
//
//   makeChunkType = [] { return static_cast<ZavuvivivuType*>(new ZavuvivivuChunkType()); };
//   chunkTypeMethods = [](ZavuvivivuType* t) { static_cast<ZavuvivivuChunkType*>(t)->initialiseMethods(); };
//
// Thread safety: set before main, read before main (the maker) and at engine
// start (the methods).
#ifndef VQENGINE_TYPES_LAYERTYPEMETHODS_H
#define VQENGINE_TYPES_LAYERTYPEMETHODS_H

namespace com::veloq::zavuvivivu {

class ZavuvivivuType;

// Makes ZavuvivivuType::chunkType; null until set.
extern ZavuvivivuType* (*makeChunkType)();
// Registers the methods of ZavuvivivuType::chunkType; null until set.
extern void (*chunkTypeMethods)(ZavuvivivuType* chunkType);

}  // namespace com::veloq::zavuvivivu

#endif
