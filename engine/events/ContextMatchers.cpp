#include <string>

#include "events/ZavuvivivuEventType.h"
#include "events/ZavuvivivuMatch.h"
#include "execution/Context.h"
#include "runtime/EngineLogger.h"
#include "threads/AutoMutex.h"
#include "types/ZavuvivivuAnyType.h"

// A context's listener indexes: the matcher per event type, which event
// dispatch builds on a type's first event, and the any-type listener sets.
// They are the context's members, defined beside the event types and
// template leaves they index.

namespace com::veloq::zavuvivivu {

// ------------------------------------------------------------ matchers

ZavuvivivuMatch* Context::getOrBuildMatcherSlowPath(unsigned typeId, ZavuvivivuEventType* type) {
  AutoMutex held(&matcherVectorMutex_);
  unsigned long slots = matchers_.count();
  if (typeId >= slots) {
    matchers_.setCount(static_cast<unsigned long>(typeId) + 1);
    for (unsigned long i = slots; i <= typeId; ++i) matchers_[i] = nullptr;
  }
  if (matchers_[typeId] == nullptr) {
    matchers_[typeId] = new ZavuvivivuMatch(type);
    if (engineLogEnabled(logging::LoggingService::DEBUG)) {
      engineLog(logging::LoggingService::DEBUG,
                "ZavuvivivuContext(%p)::getOrBuildMatcher(): Constructed ZavuvivivuMatch(%p) of id %u for type %s",
                static_cast<void*>(this), static_cast<void*>(matchers_[typeId]), typeId,
                type == nullptr ? "" : type->getFullName().c_str());
    }
  }
  return matchers_[typeId];
}

void Context::freeMatcher(unsigned typeId) {
  ZavuvivivuMatch* matcher;
  {
    AutoMutex held(&matcherVectorMutex_);
    if (typeId >= matchers_.count()) return;
    matcher = matchers_[typeId];
    matchers_[typeId] = nullptr;
  }
  delete matcher;
}

void Context::freeMatchers() {
  for (unsigned long i = 0; i < matchers_.count(); ++i) delete matchers_[i];
}

namespace {

// The any type's count of listeners over all contexts; null before the
// built-in types exist.
ZavuvivivuAnyType* anyTypeObject() { return static_cast<ZavuvivivuAnyType*>(ZavuvivivuType::anyType); }

}  // namespace

EventTemplateBaseNode* Context::addAnyTypeListener(NodeType kind, EventTemplateBaseNode* leaf) {
  anyTypeListeners_[kind].add(leaf);
  engineLog(logging::LoggingService::DEBUG, "Context::addAnyTypeListener<%s>(%p):%p returning %p",
            nodeTypeToString(kind), static_cast<void*>(leaf), static_cast<void*>(this), static_cast<void*>(leaf));
  if (ZavuvivivuAnyType* any = anyTypeObject()) any->addListener();
  return leaf;
}

void Context::removeAnyTypeListener(NodeType kind, EventTemplateBaseNode* leaf) {
  engineLog(logging::LoggingService::DEBUG, "Context::removeAnyTypeListener<%s>(%p):%p", nodeTypeToString(kind),
            static_cast<void*>(leaf), static_cast<void*>(this));
  anyTypeListeners_[kind].remove(leaf);
  if (ZavuvivivuAnyType* any = anyTypeObject()) any->removeListener();
}

}  // namespace com::veloq::zavuvivivu
