// JPluginChunk: a Java object that a Java plug-in method returned as an ROZ
// chunk value. The chunk keeps the object reachable, and hands it back to
// Java when ROZ passes the chunk to a method of the same plug-in.
//
// Every copy refers to the one Java object through a shared global
// reference: copying runs no Java code and makes no JNI reference; the
// last copy to go deletes the reference.
//
// Thread safety: copies may be made and destroyed on any thread (the share
// count is atomic); one JPluginChunk is used by one thread at a time.
#ifndef VQENGINE_JAVA_JPLUGINCHUNK_H
#define VQENGINE_JAVA_JPLUGINCHUNK_H

#include "eplplugin/VQ_Plugin.h"
#include "javalink/JavaReferences.h"

namespace com::veloq::zavuvivivu {

class JPluginChunk : public VQ_Chunk {
 public:
  explicit JPluginChunk(const java::details::Global<java::details::APIs::Object>& object) : object(object) {}
  ~JPluginChunk() override;

  // A new chunk sharing this one's Java object.
  VQ_Chunk* copy(const VQ_Context& context) const override;

  java::details::Global<java::details::APIs::Object> object;
};

}  // namespace com::veloq::zavuvivivu

#endif
