// Listener registration and the three dispatch passes of ZavuvivivuEventType
// (declared in ZavuvivivuEventType.h, "listener registration and dispatch").
#include <cmath>

#include "execution/JavaHooks.h"
#include "execution/EventExpressionActivation.h"
#include "execution/EventExpressionActivationUtil.h"
#include "events/EventTemplateBaseNode.h"
#include "events/HyperTree.h"
#include "events/HyperVolume.h"
#include "events/ZavuvivivuEvent.h"
#include "events/ZavuvivivuEventContinuation.h"
#include "events/ZavuvivivuEventType.h"
#include "events/ZavuvivivuMatch.h"
#include "execution/Context.h"
#include "execution/InterpreterServices.h"
#include "execution/Profiler.h"
#include "runtime/CategoryLogger.h"
#include "runtime/EngineLogger.h"
#include "types/ReflectionResult.h"
#include "types/ZavuvivivuMember.h"
#include "vqtl/HashSet.h"

namespace com::veloq::zavuvivivu {

using logging::LoggingService;

namespace {

// The texts of one pass: its name in trace lines, the names of its wildcard
// and any-type tables, and its application-log line.
struct PassTexts {
  // Doubles as the operation name in the trace lines, so the tree, wildcard and any-type lines of
  // one pass share the same prefix.
  const char* name;
  const char* wildcardTable;
  const char* anyTable;
  // A printf format that must take exactly two arguments in this order: the result count as an
  // unsigned long, then the event's text.
  const char* found;
};

// Indexed by ContinuationState, so the rows must stay in the order matched, unmatched, completed.
// The any-type table below is indexed the same way.
constexpr PassTexts kPassTexts[3] = {
    {"processEvent", "wildcardListeners", "anyTypeListeners", "Found %lu matches for %s"},
    {"processUnmatchedEvent", "unmatchedNullListeners", "unmatchedAnyListeners", "Found %lu unmatches for %s"},
    {"processCompletedEvent", "wildcardListeners", "anyTypeListeners", "Found %lu completed matches for %s"},
};

// The context's any-type set of each pass (NodeType order differs).
constexpr NodeType kAnyKind[3] = {MATCHED, UNMATCHED, COMPLETED};

// Asked before any trace arguments are built, because rendering an event's text walks all its
// fields.
bool debugEnabled() { return engineLogEnabled(LoggingService::DEBUG); }

// Renders the whole event on each call, so callers first check that a log wants the text.
std::string eventText(ZavuvivivuEvent* event) {
  return ReflectionResult::textForm(event->getEventType(), ZavuvivivuValue::fromObject(event));
}

// Uses the member's position among all fields, which differs from its routing index. With fields
// integer n, float f, the slots are n = 0 and f = 1, but floats are numbered first, so f has
// dimension 0 and n dimension 1.
ZavuvivivuValue fieldValue(ZavuvivivuEvent* event, ZavuvivivuMember* member) { return event->slot(member->index); }

// Appends every member of set, in slot order.
void appendAll(vqtl::HashSet<void*>& set, vqtl::Vector<void*>& results) {
  const auto* slots = set.slots();
  // The mask is the last slot index, hence the inclusive bound: a mask of 7 visits slots 0 to 7. A
  // set without slots yields nothing. Slot order is not registration order, so callers must not
  // read any meaning into it.
  for (uint64_t i = 0; slots != nullptr && i <= set.mask(); ++i) {
    if (vqtl::impl::isLive(slots[i].hash)) results.add(slots[i].key);
  }
}

// The pass's tree, wildcard set and the context's any-type set.
struct PassTables {
  // Null for a type without an index; users must test it before searching. All three pointers are
  // borrowed from the matcher and the context.
  HyperTree* tree;
  vqtl::HashSet<void*>* wildcards;
  vqtl::HashSet<void*>* anyType;
};

PassTables tablesOf(ZavuvivivuMatch* matcher, Context& context, ZavuvivivuEventType::ContinuationState pass) {
  vqtl::HashSet<void*>& any = context.getAnyTypeListeners(kAnyKind[pass]);
  switch (pass) {
    case ZavuvivivuEventType::MATCHED_PASS:
      return {matcher->matchedTree, &matcher->wildcardListeners, &any};
    case ZavuvivivuEventType::UNMATCHED_PASS:
      return {matcher->unmatchedTree, &matcher->unmatchedNullListeners, &any};
    case ZavuvivivuEventType::COMPLETED_PASS:
      break;
  }
  // The completed case breaks out of the switch to reach this return, so every path through the
  // function yields a set of tables.
  return {matcher->completedTree, &matcher->completedWildcardListeners, &any};
}

}  // namespace

// --- tables ---

HyperTree* ZavuvivivuEventType::getRoutingTable(Context& context) {
  return context.getOrBuildMatcher(getTypeId(), this)->matchedTree;
}
HyperTree* ZavuvivivuEventType::getUnmatchedTable(Context& context) {
  return context.getOrBuildMatcher(getTypeId(), this)->unmatchedTree;
}
HyperTree* ZavuvivivuEventType::getCompletedTable(Context& context) {
  return context.getOrBuildMatcher(getTypeId(), this)->completedTree;
}
vqtl::HashSet<void*>& ZavuvivivuEventType::getWildcardListeners(Context& context) {
  return context.getOrBuildMatcher(getTypeId(), this)->wildcardListeners;
}
vqtl::HashSet<void*>& ZavuvivivuEventType::getUnmatchedWildcardListeners(Context& context) {
  return context.getOrBuildMatcher(getTypeId(), this)->unmatchedNullListeners;
}
vqtl::HashSet<void*>& ZavuvivivuEventType::getCompletedWildcardListeners(Context& context) {
  return context.getOrBuildMatcher(getTypeId(), this)->completedWildcardListeners;
}

// --- registration ---
//
// A volume for a type without an index (whose matcher has no trees) cannot
// go into a tree: the leaf then waits in the pass's wildcard set, where it
// sees every event of the type, and its removal (which passes the same
// volume) takes it out of that set again.

namespace {

void* addToTree(ZavuvivivuEventType* type, const char* operation, HyperTree* tree, vqtl::HashSet<void*>& wildcards,
                EventTemplateBaseNode* leaf, HyperVolume* volume) {
  void* handle;
  // Removal repeats this same test, so a leaf must be removed with the same volume, or the same
  // null, that it was added with. Otherwise the handle is looked for in the wrong table.
  if (tree != nullptr && volume != nullptr) {
    handle = tree->add(leaf, *volume);
  } else {
    wildcards.add(leaf);
    handle = leaf;
  }
  // Counts calls and not set membership: a leaf that is already in the set still raises the count.
  // Each add therefore needs exactly one matching remove.
  type->incrementListenerCount();
  if (debugEnabled()) {
    engineLog(LoggingService::DEBUG, "ZavuvivivuType::%s(%p,%p):%p returning %p", operation, static_cast<void*>(leaf),
              static_cast<void*>(volume), static_cast<void*>(type), handle);
  }
  return handle;
}

void* addToSet(ZavuvivivuEventType* type, const char* operation, vqtl::HashSet<void*>& wildcards,
               EventTemplateBaseNode* leaf) {
  wildcards.add(leaf);
  type->incrementListenerCount();
  if (debugEnabled()) {
    engineLog(LoggingService::DEBUG, "ZavuvivivuType::%s(%p):%p returning %p", operation, static_cast<void*>(leaf),
              static_cast<void*>(type), static_cast<void*>(leaf));
  }
  return leaf;
}

int32_t removeFromTree(ZavuvivivuEventType* type, const char* operation, HyperTree* tree,
                       vqtl::HashSet<void*>& wildcards, HyperVolume* volume, void* handle) {
  if (debugEnabled()) {
    engineLog(LoggingService::DEBUG, "ZavuvivivuType::%s(%p):%p", operation, handle, static_cast<void*>(type));
  }
  if (tree != nullptr && volume != nullptr) {
    tree->remove(*volume, handle);
  } else {
    wildcards.remove(handle);
  }
  // Lowered whether or not the handle was found, and the answer is the count before the change:
  // removing the last listener returns 1, not 0.
  return type->decrementListenerCount();
}

int32_t removeFromSet(ZavuvivivuEventType* type, const char* operation, vqtl::HashSet<void*>& wildcards,
                      void* handle) {
  if (debugEnabled()) {
    engineLog(LoggingService::DEBUG, "ZavuvivivuType::%s(%p):%p", operation, handle, static_cast<void*>(type));
  }
  wildcards.remove(handle);
  return type->decrementListenerCount();
}

}  // namespace

void* ZavuvivivuEventType::addListener(EventTemplateBaseNode* leaf, HyperVolume* volume, Context& context) {
  // The matcher is fetched once because both its tree and its fallback set are needed; which of
  // them takes the leaf is decided in addToTree.
  ZavuvivivuMatch* m = context.getOrBuildMatcher(getTypeId(), this);
  return addToTree(this, "addListener", m->matchedTree, m->wildcardListeners, leaf, volume);
}
void* ZavuvivivuEventType::addUnmatchedListener(EventTemplateBaseNode* leaf, HyperVolume* volume, Context& context) {
  ZavuvivivuMatch* m = context.getOrBuildMatcher(getTypeId(), this);
  return addToTree(this, "addUnmatchedListener", m->unmatchedTree, m->unmatchedNullListeners, leaf, volume);
}
void* ZavuvivivuEventType::addCompletedListener(EventTemplateBaseNode* leaf, HyperVolume* volume, Context& context) {
  ZavuvivivuMatch* m = context.getOrBuildMatcher(getTypeId(), this);
  return addToTree(this, "addCompletedListener", m->completedTree, m->completedWildcardListeners, leaf, volume);
}
void* ZavuvivivuEventType::addWildcardListener(EventTemplateBaseNode* leaf, Context& context) {
  // This is the same set that addListener falls back to, so a leaf added there without a volume
  // and one added here are stored alike and their handles are both the leaf itself.
  return addToSet(this, "addWildcardListener", getWildcardListeners(context), leaf);
}
void* ZavuvivivuEventType::addUnmatchedWildcardListener(EventTemplateBaseNode* leaf, Context& context) {
  return addToSet(this, "addUnmatchedWildcardListener", getUnmatchedWildcardListeners(context), leaf);
}
void* ZavuvivivuEventType::addCompletedWildcardListener(EventTemplateBaseNode* leaf, Context& context) {
  return addToSet(this, "addCompletedWildcardListener", getCompletedWildcardListeners(context), leaf);
}

int32_t ZavuvivivuEventType::removeListener(HyperVolume* volume, void* handle, Context& context) {
  ZavuvivivuMatch* m = context.getOrBuildMatcher(getTypeId(), this);
  return removeFromTree(this, "removeListener", m->matchedTree, m->wildcardListeners, volume, handle);
}
int32_t ZavuvivivuEventType::removeUnmatchedListener(HyperVolume* volume, void* handle, Context& context) {
  ZavuvivivuMatch* m = context.getOrBuildMatcher(getTypeId(), this);
  return removeFromTree(this, "removeUnmatchedListener", m->unmatchedTree, m->unmatchedNullListeners, volume, handle);
}
int32_t ZavuvivivuEventType::removeCompletedListener(HyperVolume* volume, void* handle, Context& context) {
  ZavuvivivuMatch* m = context.getOrBuildMatcher(getTypeId(), this);
  return removeFromTree(this, "removeCompletedListener", m->completedTree, m->completedWildcardListeners, volume,
                        handle);
}
int32_t ZavuvivivuEventType::removeWildcardListener(void* handle, Context& context) {
  return removeFromSet(this, "removeWildcardListener", getWildcardListeners(context), handle);
}
int32_t ZavuvivivuEventType::removeUnmatchedWildcardListener(void* handle, Context& context) {
  return removeFromSet(this, "removeUnmatchedWildcardListener", getUnmatchedWildcardListeners(context), handle);
}
int32_t ZavuvivivuEventType::removeCompletedWildcardListener(void* handle, Context& context) {
  return removeFromSet(this, "removeCompletedWildcardListener", getCompletedWildcardListeners(context), handle);
}

// --- passes ---

bool ZavuvivivuEventType::postStepNeeded(bool logging) const {
  // Looks at the type and at engine-wide state, not at the single event, so a true answer does not
  // promise that a completed pass will find a leaf; that pass accepts an empty result.
  return logging || potentialCompletedEventTemplates() != 0 || javaHooks.applicationCount() != 0 ||
         ZavuvivivuType::totalCompletedAnyListeners.load(std::memory_order_relaxed) != 0;
}

void ZavuvivivuEventType::cleanupNaNResults(ZavuvivivuEvent* event, vqtl::Vector<void*>& results) {
  // Expects results to hold only leaves found through this type's tree, since each one is asked
  // about this type's routing indexes. Fields are handled one after another, so a leaf stays only
  // if it leaves every NaN field open.
  for (unsigned long m = 0; m < indexableMembers_.count(); ++m) {
    ZavuvivivuMember* member = indexableMembers_[m];
    if (!member->type->hasNaNInIndex(fieldValue(event, member))) continue;
    for (unsigned long i = 0; i < results.count();) {
      if (static_cast<EventTemplateBaseNode*>(results[i])->fieldIsWildcard(member->routingIndex())) {
        ++i;
      } else {
        // The index is not advanced, because the last element has moved into this position and is
        // still untested. From A, B, C with A constrained, removal gives C, B and the next round
        // tests C at index 0.
        results.removeAtUnordered(i);
      }
    }
  }
}

namespace {

// Answers event when its type needs the postexecute step, else drops the
// event's executor reference and answers none.
Result<Executor*> keepOrRelease(ZavuvivivuEvent* event, bool logging) {
  // The type is read through the event before the reference is dropped; after the decrement the
  // event may be gone and must not be touched.
  if (event->getEventType()->postStepNeeded(logging)) return static_cast<Executor*>(event);
  event->decrExecRefCount();
  return Result<Executor*>();
}

// The leaves of one pass (tree, wildcard set, any-type set, in that order),
// in the matcher's reused result vector; writes the pass's trace and
// application-log lines.
vqtl::Vector<void*>& collect(ZavuvivivuEventType* type, ZavuvivivuEvent* event, Context& context,
                             ZavuvivivuEventType::ContinuationState pass) {
  const PassTexts& texts = kPassTexts[pass];
  ZavuvivivuMatch* matcher = context.getOrBuildMatcher(type->getTypeId(), type);
  // Each collect for the same type and context empties and refills this vector, so a caller must
  // be finished with one pass's results before it starts another pass.
  vqtl::Vector<void*>& results = matcher->emptyResults();
  PassTables tables = tablesOf(matcher, context, pass);
  bool debug = debugEnabled();
  // An empty tree is skipped altogether, which saves filling the probe with the event's field
  // values.
  if (tables.tree != nullptr && !tables.tree->empty()) {
    HyperVolume& probe = matcher->probeFor(tables.tree);
    bool nan = false;
    vqtl::Vector<ZavuvivivuMember*>& members = type->getIndexableMembers();
    for (unsigned long m = 0; m < members.count(); ++m) {
      ZavuvivivuMember* member = members[m];
      ZavuvivivuValue v = fieldValue(event, member);
      // Narrows the probe to the event's value in this field's dimension and reports a NaN. It
      // must run for every indexable field, even after a NaN was seen, so that no dimension of the
      // probe is left unset for the search.
      bool memberNaN = member->type->singleValueEventExpImpl(probe, member->routingIndex(), v);
      // Outside the matched pass only a float NaN asks for the clean-up.
      if (pass == ZavuvivivuEventType::MATCHED_PASS) {
        nan |= memberNaN;
      } else if (member->type == ZavuvivivuType::floatType && std::isnan(v.f)) {
        nan = true;
      }
    }
    tables.tree->find(probe, results);
    // Must come before the wildcard and any-type leaves are appended: they were not found through
    // the index, and the clean-up would test them against routing indexes too.
    if (nan) type->cleanupNaNResults(event, results);
    if (debug) {
      engineLog(LoggingService::DEBUG, "ZavuvivivuType::%s %lu results from a HyperTree with size %u", texts.name,
                results.count(), tables.tree->size());
    }
  }
  // The counts logged from here on are running totals. With 2 leaves from the tree and 3 in this
  // set, the line reports 5 results from a table of size 3.
  if (tables.wildcards->size() != 0) {
    appendAll(*tables.wildcards, results);
    if (debug) {
      engineLog(LoggingService::DEBUG, "ZavuvivivuType::%s %lu results from %s table with size %lu", texts.name,
                results.count(), texts.wildcardTable, static_cast<unsigned long>(tables.wildcards->size()));
    }
  }
  if (tables.anyType->size() != 0) {
    appendAll(*tables.anyType, results);
    if (debug) {
      engineLog(LoggingService::DEBUG, "ZavuvivivuType::%s %lu results from %s table with size %lu", texts.name,
                results.count(), texts.anyTable, static_cast<unsigned long>(tables.anyType->size()));
    }
  }
  // Written even when nothing was found, so an event without a match logs 0 matches and then a
  // second line from its unmatched pass.
  if (InterpreterServices::applicationLogEnabled()) {
    InterpreterServices::applicationLogMessage(applicationEventsLogger(), nullptr, nullptr,
                                       nullptr, &context, texts.found, results.count(), eventText(event).c_str());
  }
  return results;
}

void traceEvent(const char* pass, ZavuvivivuEvent* event) {
  if (!debugEnabled()) return;
  engineLog(LoggingService::DEBUG, "ZavuvivivuType::%s: %p, \"%s\"", pass, static_cast<void*>(event),
            eventText(event).c_str());
}

// Triggers every result, then evaluates their activations (see the header);
// null when all finished, else the continuation of the pass.
ZavuvivivuEventContinuation* runResultsCopy(ZavuvivivuEvent* event, vqtl::Vector<void*>& results, Context& context,
                                            ZavuvivivuEventType::ContinuationState pass, bool postWanted) {
  // A single leaf needs neither duplicate removal nor sorting, so the set and the vector are not
  // built for it.
  if (results.count() == 1) {
    EventExpressionActivation activation = static_cast<EventTemplateBaseNode*>(results[0])->trigger(event, true);
    Result<void> r = activation.evaluate(context);
    if (r.isDone()) return nullptr;
    // No activations remain after this one, hence the null list and position 0; the continuation
    // only has to resume the inner one and finish the pass.
    return new ZavuvivivuEventContinuation(r.continuation(), event, pass, nullptr, 0, postWanted);
  }
  vqtl::HashSet<EventExpressionActivation, EventExpressionActivationUtil> seen;
  ActivationVector activations;
  // All leaves are triggered before the first evaluation, and results is not read again
  // afterwards. Evaluation runs application code, which may change the listener tables or reuse
  // the shared vector.
  for (unsigned long i = 0; i < results.count(); ++i) {
    EventExpressionActivation activation = static_cast<EventTemplateBaseNode*>(results[i])->trigger(event, true);
    // The set's add answers true only for a new entry. Three leaves of which two yield the same
    // root and listener leave two activations, so that listener runs once for the event.
    if (seen.add(activation)) activations.add(activation);
  }
  // The leaves arrive in tree and hash-slot order, so without the sort the listeners would run in
  // an order that depends on addresses.
  activations.sort();
  return ZavuvivivuEventContinuation::evaluateFrom(activations, 0, context, event, pass, postWanted);
}

}  // namespace

Result<Executor*> ZavuvivivuEventType::finishPass(ZavuvivivuEvent* event, Context& context, ContinuationState pass,
                                                  bool logging) {
  // Ends without looking at the logging flag or the processed count, and always gives up the
  // executor reference.
  if (pass == COMPLETED_PASS) {
    event->decrExecRefCount();
    return Result<Executor*>();
  }
  context.incrProcessed();
  return keepOrRelease(event, logging);
}

Result<Executor*> ZavuvivivuEventType::processEvent(ZavuvivivuEvent* event, Context& context, bool logging) {
  traceEvent("processEvent", event);
  vqtl::Vector<void*>& results = collect(this, event, context, MATCHED_PASS);
  // The matched vector is empty here, so it does no harm that the unmatched pass refills the same
  // one.
  if (results.count() == 0) {
    Result<Executor*> r = processUnmatchedEvent(event, context, logging);
    // The event may already have been released by the unmatched pass, so only the result and the
    // context are used. A pending pass is not counted here, because it has not finished yet.
    if (r.isDone()) context.incrProcessed();
    return r;
  }
  // A pending pass keeps the event's executor reference, since the continuation still needs the
  // event; it is dropped or handed on only when the pass ends.
  if (ZavuvivivuEventContinuation* pending = runResultsCopy(event, results, context, MATCHED_PASS, logging)) {
    return pending;
  }
  return finishPass(event, context, MATCHED_PASS, logging);
}

Result<Executor*> ZavuvivivuEventType::processUnmatchedEvent(ZavuvivivuEvent* event, Context& context, bool logging) {
  traceEvent("processUnmatchedEvent", event);
  vqtl::Vector<void*>& results = collect(this, event, context, UNMATCHED_PASS);
  if (results.count() != 0) {
    if (ZavuvivivuEventContinuation* pending = runResultsCopy(event, results, context, UNMATCHED_PASS, logging)) {
      return pending;
    }
  }
  // Does not go through finishPass, which would count the event: processEvent counts it after this
  // call returns, and one event would then be counted twice.
  return keepOrRelease(event, logging);
}

Result<Executor*> ZavuvivivuEventType::processCompletedEvent(ZavuvivivuEvent* event, Context& context) {
  vqtl::Vector<void*>& results = collect(this, event, context, COMPLETED_PASS);
  if (results.count() != 0) {
    // False because this pass never asks for a postexecute step, whatever the log level.
    if (ZavuvivivuEventContinuation* pending = runResultsCopy(event, results, context, COMPLETED_PASS, false)) {
      return pending;
    }
  }
  return finishPass(event, context, COMPLETED_PASS, false);
}

}  // namespace com::veloq::zavuvivivu
