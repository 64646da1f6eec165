/*
 * Frees one context's matcher per execute, then drops that context's count.
 */
#include "events/TypeFreer.h"

#include <string>

#include "events/ZavuvivivuEventType.h"
#include "execution/Context.h"

namespace com::veloq::zavuvivivu {

TypeFreer::~TypeFreer() { ZavuvivivuEventType::releaseTypeId(typeId_); }

TypeFreer::ExecResult TypeFreer::execute(Context* context) {
  context->freeMatcher(typeId_);
  // Must come last: it may destroy this job, and typeId_ with it.
  decrExecRefCount();
  return {};
}

void TypeFreer::toString(StringBuffer& out) { out << ("TypeFreer(" + std::to_string(typeId_) + ")").c_str(); }

}  // namespace com::veloq::zavuvivivu
