#include "interpreter/StackWalker.h"

#include <cstring>

#include "engineclient/StringBuffer.h"
#include "execution/MThread.h"
#include "interpreter/InterpreterCalls.h"
#include "interpreter/InterpreterState.h"
#include "logging/LoggingService.h"
#include "platform/Platform.h"
#include "runtime/EngineLogger.h"
#include "types/Monitor.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuEPLException.h"
#include "types/ZavuvivivuMember.h"
#include "types/ZavuvivivuType.h"
#include "types/ZavuvivivuTypeDependent.h"

namespace com::veloq::zavuvivivu {

StackWalker::StackWalker(InterpreterState* state)
    : frame_(state->locals),
      action_(state->action),
      thread_(state->thread),
      pc_(state->pc),
      innermost_(state->action) {
  if (!end()) loadFrame();
}

void StackWalker::loadFrame() {
  slotCount_ = static_cast<unsigned>(InterpreterCalls::localCount(action_));
  paramCount_ = action_->paramCount;
  // The link record follows the locals; its last slot is the return
  // position (InterpreterCalls::kLinkSlots).
  link_ = frame_ + slotCount_ + (InterpreterCalls::kLinkSlots - 1);
  ZavuvivivuTypeDependent* owner = action_->getOwner();
  // The new reference is taken before the old one goes: when both frames
  // share a source, its count never drops to 0 between them.
  CodeSource::Ref source(owner != nullptr ? owner->getSource() : nullptr);
  source_ = std::move(source);
}

void StackWalker::next() {
  if (end()) return;
  frame_ = static_cast<ZavuvivivuValue*>(link_[-2].p);
  action_ = static_cast<ZavuvivivuAction*>(link_[-1].p);
  pc_ = static_cast<uint8_t*>(link_[0].p);
  if (!end()) loadFrame();
}

const char* StackWalker::owner() const {
  ZavuvivivuTypeDependent* type = action_->getOwner();
  return type != nullptr ? type->getFullName().c_str() : "";
}

const char* StackWalker::name() const { return action_->getName().c_str(); }

unsigned StackWalker::line() const {
  const uint8_t* code = action_->code.items();
  // A calling frame stands at its return position: the byte before it
  // belongs to the call.
  const uint64_t at = pc_ == code ? 0 : static_cast<uint64_t>(pc_ - code) - 1;
  const unsigned line = at < action_->debugInfo.count() ? action_->debugInfo[at].line : 0;
  if (engineLogEnabled(logging::LoggingService::DEBUG)) {
    engineLog(logging::LoggingService::DEBUG, "StackWalker::line: pc=%p, action->code=%p, linenum=%u",
              static_cast<const void*>(pc_), static_cast<const void*>(code), line);
  }
  return line;
}

StackVariable* StackWalker::params() const { return stackvars(0, paramCount_); }

StackVariable* StackWalker::locals() const {
  return stackvars(paramCount_, slotCount_ > paramCount_ ? slotCount_ - paramCount_ : 0);
}

StackVariable* StackWalker::stackvars(unsigned first, unsigned count) const {
  // Indexes come from the debugger's requests: a range past the frame is
  // cut at its last slot (also so that first + count cannot wrap).
  const unsigned slots = end() ? 0 : slotCount_;
  if (first >= slots) {
    count = 0;
  } else if (count > slots - first) {
    count = slots - first;
  }
  auto* vars = new StackVariable[count + 1]();
  unsigned n = 0;
  for (unsigned i = first; i < first + count; ++i) {
    // A slot beyond the action's variable descriptions has nothing to show.
    if (i >= action_->members.count()) continue;
    const ZavuvivivuMember* member = action_->members[i];
    ZavuvivivuType* type = member->type;
    const ZavuvivivuValue value = frame_[i];
    StackVariable& var = vars[n++];
    var.name = member->name;
    var.typeName = type->getFullName().c_str();
    if (type == ZavuvivivuType::dummyType) {
      var.hasValue = false;
    } else {
      var.hasValue = type == ZavuvivivuType::anyType || type->isPrimitive || value.o != nullptr;
    }
    if (!var.hasValue) continue;
    StringBuffer text;
    type->toStringGraph(value, text, false);
    var.valueText = Platform::opt_char8alloc(static_cast<unsigned>(text.size));
    if (text.size != 0) std::memcpy(var.valueText, text.data, text.size);
    var.valueText[text.size] = '\0';
  }
  return vars;
}

void StackWalker::freeVariables(StackVariable* vars) {
  if (vars == nullptr) return;
  for (StackVariable* v = vars; v->name != nullptr; ++v) Platform::opt_char8free(v->valueText);
  delete[] vars;
}

const char* StackWalker::ownerType() const {
  return innermost_ != nullptr && dynamic_cast<Monitor*>(innermost_->getOwner()) != nullptr ? "monitor" : "event";
}

const char* StackWalker::monitor() const {
  Monitor* m = thread_ != nullptr ? thread_->getMonitor() : nullptr;
  return m != nullptr ? m->getFullName().c_str() : "(unknown)";
}

unsigned StackWalker::mthreadid() const { return thread_ != nullptr ? static_cast<unsigned>(thread_->getId()) : 0; }

namespace {

// The frames an ROZ exception value made in interpreted code records.
void walkInterpreterFrames(InterpreterState* state, const ZavuvivivuEPLException::InterpreterFrame& frame) {
  for (StackWalker walker(state); !walker.end(); walker.next()) {
    IntrusivePtr<CodeSource> source = walker.source();
    frame(walker.owner(), walker.name(), source ? source->getFilename() : "", walker.line());
  }
}

const bool interpreterFramesInstalled =
    (ZavuvivivuEPLException::setInterpreterStackWalk(&walkInterpreterFrames), true);

}  // namespace

}  // namespace com::veloq::zavuvivivu
