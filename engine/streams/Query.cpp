#include "streams/Query.h"

#include <utility>

#include "streams/Flow.h"

namespace com::veloq::zavuvivivu::esq {

Query::Query(MThread* instance, Flow* out, const StreamQueryDefinition* definition, Location location,
             uint64_t inputs)
    : instance_(instance), definition_(definition), location_(std::move(location)), liveInputs_(inputs) {
  if (out != nullptr) attach(*out);
}

void Query::dropUse(MThread* instance) {
  if (--liveInputs_ != 0 || outputQuit_) return;
  Flow* out = outputFlow();
  if (out == nullptr) return;
  // Once only: a flow waiting for the end of the pass is not quit again
  // when later uses come and go. Quitting may delete this query.
  outputQuit_ = true;
  out->quit(instance);
}

}  // namespace com::veloq::zavuvivivu::esq
