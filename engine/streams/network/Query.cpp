#include "streams/network/Query.h"

#include <string>
#include <utility>

#include "streams/network/Flow.h"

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

std::string placeOf(Owner* owner) {
  const StreamQueryDefinition* definition = owner != nullptr ? owner->query().definition() : nullptr;
  if (definition == nullptr) return ":0";
  const StreamQueryDefinition::Location where = definition->getLocation();
  return where.file + ":" + std::to_string(where.line);
}

}  // namespace com::veloq::zavuvivivu::esq
