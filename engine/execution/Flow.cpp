/*
 * Links a flow and a stream value in both directions and undoes the links when the flow ends.
 */
#include "execution/Flow.h"

#include "execution/MThread.h"
#include "execution/PersistentNetwork.h"
#include "types/ZavuvivivuStream.h"

namespace com::veloq::zavuvivivu::esq {

Flow::~Flow() { dereference(); }

Flow* Flow::make(MThread* owner, ZavuvivivuStream* stream) {
  Flow* flow = owner->createEsqNetwork()->makeFlow();
  flow->setReference(stream);
  return flow;
}

void Flow::setReference(ZavuvivivuStream* stream) {
  if (stream_ != nullptr && stream_ != stream) stream_->flow = nullptr;
  stream_ = stream;
  if (stream != nullptr) stream->flow = this;
}

void Flow::dereference() {
  if (stream_ != nullptr) stream_->flow = nullptr;
  stream_ = nullptr;
}

// The network destroys this flow here, and the destructor unlinks the stream; no member may be
// used afterwards.
void Flow::quit(MThread*) { network_->removeFlow(this); }

}  // namespace com::veloq::zavuvivivu::esq
