// The built-in methods of ROZ's chunk type, one class each, in the order
// ZavuvivivuChunkType::initialiseMethods registers them:
//   c.clone()      CMChunkClone     a copy through the payload's owner
//   new chunk      CMChunkCreate    an empty chunk
//   c.empty()      CMChunkEmpty     no payload is held
//   c.getOwner()   CMChunkGetOwner  the owning plug-in's name, "" when none
//
// Thread safety: stateless; shared by every monitor instance. Each call
// runs on the thread of the calling instance's context.
#ifndef VQENGINE_PLUGINS_CMCHUNKMETHODS_H
#define VQENGINE_PLUGINS_CMCHUNKMETHODS_H

#include "types/ZavuvivivuMethod.h"

namespace com::veloq::zavuvivivu {

class ZavuvivivuChunkType;

class CMChunkClone : public ZavuvivivuMethod {
 public:
  explicit CMChunkClone(ZavuvivivuChunkType* owner);
  CallResult methodImplementation(MThread* instance, ZavuvivivuValue* args) override;
};

class CMChunkCreate : public ZavuvivivuMethod {
 public:
  explicit CMChunkCreate(ZavuvivivuChunkType* owner);
  CallResult methodImplementation(MThread* instance, ZavuvivivuValue* args) override;
};

class CMChunkEmpty : public ZavuvivivuMethod {
 public:
  explicit CMChunkEmpty(ZavuvivivuChunkType* owner);
  CallResult methodImplementation(MThread* instance, ZavuvivivuValue* args) override;
};

class CMChunkGetOwner : public ZavuvivivuMethod {
 public:
  explicit CMChunkGetOwner(ZavuvivivuChunkType* owner);
  CallResult methodImplementation(MThread* instance, ZavuvivivuValue* args) override;
};

}  // namespace com::veloq::zavuvivivu

#endif
