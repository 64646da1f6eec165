#include "java/plugins/JPluginChunk.h"

namespace com::veloq::zavuvivivu {

JPluginChunk::~JPluginChunk() = default;

VQ_Chunk* JPluginChunk::copy(const VQ_Context&) const { return new JPluginChunk(object); }

}  // namespace com::veloq::zavuvivivu
