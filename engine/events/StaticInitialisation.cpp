/*
 * Constructs the engine's shared state while the program is being loaded, by placing static member
 * definitions and Step objects in one unit so that their textual order is their construction
 * order. Containers, locks and pools are built directly, whereas raw pointers start as null and
 * are filled by a Step standing at the right point in the sequence. The type and placeholder steps
 * come last because they draw on the name root, the registries and the type ids above them. A
 * rejected environment setting is parked in a static pointer until reportDeferredWarnings logs it.
 */
#include "events/StaticInitialisation.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "execution/ExternalEvent.h"
#include "events/AllNode.h"
#include "events/AndNode.h"
#include "events/AtNode.h"
#include "events/AnyEventTemplateNode.h"
#include "events/EventTemplateNode.h"
#include "events/FalseNode.h"
#include "events/FollowbyNode.h"
#include "events/NotNode.h"
#include "events/OrNode.h"
#include "events/RepeatingWaitNode.h"
#include "events/TrueNode.h"
#include "events/WithinNode.h"
#include "events/XorNode.h"
#include "events/ZavuvivivuBoxedPrimitiveType.h"
#include "events/ZavuvivivuDummyAnyListenerType.h"
#include "execution/Context.h"
#include "execution/PluginHooks.h"
#include "runtime/EngineLogger.h"
#include "types/AggregateFamilyRegistry.h"
#include "types/EPLAnnotationType.h"
#include "types/ErrorPlaceholders.h"
#include "types/NameStore.h"
#include "types/NamedObject.h"
#include "types/PersistentClosure.h"
#include "types/ZavuvivivuAnyType.h"
#include "types/InternedStrings.h"
#include "types/LayerTypeMethods.h"
#include "types/ZavuvivivuBoolType.h"
#include "types/ZavuvivivuChannelType.h"
#include "types/ZavuvivivuContextType.h"
#include "types/ZavuvivivuDecimalType.h"
#include "types/ZavuvivivuDictionaryType.h"
#include "types/ZavuvivivuDummyType.h"
#include "types/ZavuvivivuReceiverType.h"
#include "types/ZavuvivivuFloatType.h"
#include "types/ZavuvivivuAction.h"
#include "events/ZavuvivivuEventType.h"
#include "types/ZavuvivivuIntegerType.h"
#include "types/ZavuvivivuListenerType.h"
#include "events/ZavuvivivuLocationType.h"
#include "types/ZavuvivivuEPLExceptionType.h"
#include "types/ZavuvivivuMonitorType.h"
#include "types/ZavuvivivuMember.h"
#include "types/ZavuvivivuOptionalType.h"
#include "types/ZavuvivivuStringConcat.h"
#include "types/ZavuvivivuStringStatic.h"
#include "types/ZavuvivivuStringType.h"
#include "types/ZavuvivivuStreamType.h"
#include "types/ZavuvivivuSequenceType.h"
#include "types/ZavuvivivuStackTraceElementType.h"
#include "types/ZavuvivivuTypeDependent.h"

// Every object of this unit carries this priority, so that all of them are
// made before any default-priority static object of the engine and, among
// themselves, in the order in which they are defined below.
#define VQ_TYPE_MODULE_INIT __attribute__((init_priority(200)))

namespace com::veloq::zavuvivivu {

namespace {

// One step of the sequence that only runs code: it runs when the loader
// reaches its definition.
struct Step {
  // The callable runs inside the constructor and is not kept, so a Step has no state. An exception
  // leaving it before main would end the process through std::terminate.
  template <typename Body>
  explicit Step(Body body) {
    body();
  }
};

// The text of a VQ_LONG_RUNNING_WARN_BASE that could not be taken (the
// environment's own copy), kept for reportDeferredWarnings: logging is not up
// before main.
const char* rejectedLongRunningWarnBase = nullptr;
std::atomic<bool> deferredWarningsReported{false};

}  // namespace

double StaticInitialisation::longRunningWarnBase(const char* text, bool* accepted) {
  *accepted = true;
  if (text == nullptr) return kDefaultLongRunningWarnBase;
  char* end = nullptr;
  double value = std::strtod(text, &end);
  // Blanks are skipped only after a number was read. Without this test a text of blanks alone, for
  // which strtod leaves end at text, would be walked to its terminator, pass the check below and
  // be taken as 0.
  if (end != text) {
    while (*end == ' ' || *end == '\t') ++end;
  }
  // Covers three failures: no number at all (an empty text included), something left over after
  // it, and a value such as "inf", "nan" or "1e999", which strtod reads to the end but which is no
  // usable number of seconds.
  if (end == text || *end != '\0' || !std::isfinite(value)) {
    *accepted = false;
    return kDefaultLongRunningWarnBase;
  }
  return value;
}

void StaticInitialisation::reportDeferredWarnings() {
  // The pointer is tested first, so the flag is raised only when there is something to log.
  // exchange returns the old value in one atomic step, which lets just one of several concurrent
  // callers through.
  if (rejectedLongRunningWarnBase == nullptr || deferredWarningsReported.exchange(true)) return;
  engineLog(logging::LoggingService::WARN, "VQ_LONG_RUNNING_WARN_BASE \"%s\" is not a number; using %g seconds",
            rejectedLongRunningWarnBase, kDefaultLongRunningWarnBase);
}

// --- the name store: tables, locks, root, deletion counters and queue ---
NameStore::IdTable NameStore::idTable VQ_TYPE_MODULE_INIT;
NameStore::NameTable NameStore::nameTable VQ_TYPE_MODULE_INIT;
MultiReaderSingleWriter NameStore::eventNamesLock VQ_TYPE_MODULE_INIT("NameStore::eventNamesLock");
Mutex NameStore::nonEventMutex VQ_TYPE_MODULE_INIT("NameStore::nonEventMutex");
MultiReaderSingleWriter NameStore::namestoreLock VQ_TYPE_MODULE_INIT("NameStore::namestoreLock");
// GCC and Clang accept the priority attribute only on objects of class type, so a plain pointer
// cannot carry it. It starts as null without any code running, and the Step below assigns the
// object at its place in the sequence.
NameRoot* NameStore::root = nullptr;
// Must stay ahead of makeBuiltinTypes and makeErrorPlaceholders, which pass NameStore::root to
// constructors and would otherwise hand them null. Nothing in this unit deletes the root.
Step makeNameRoot VQ_TYPE_MODULE_INIT([] { NameStore::root = new NameRoot(); });
Semaphore NameStore::noDeletersSemaphore VQ_TYPE_MODULE_INIT(0);
NameStore::AsyncDeleter::Queue NameStore::AsyncDeleter::queue VQ_TYPE_MODULE_INIT(kQueueMaximum, true, false,
                                                                                   "QueueOpt");

// --- the process-wide maps of derived types made on demand ---
ZavuvivivuStreamType::ElementMap ZavuvivivuStreamType::elementToStreamMap VQ_TYPE_MODULE_INIT;

// --- scheduling ---
double Context::long_running_base = StaticInitialisation::kDefaultLongRunningWarnBase;
Step readLongRunningWarnBase VQ_TYPE_MODULE_INIT([] {
  const char* text = std::getenv("VQ_LONG_RUNNING_WARN_BASE");
  bool accepted = true;
  Context::long_running_base = StaticInitialisation::longRunningWarnBase(text, &accepted);
  // Only the pointer from getenv is kept, so the variable must not be changed in this process
  // before the warning has been logged.
  if (!accepted) rejectedLongRunningWarnBase = text;
});

// --- strings ---
InternedStrings InternedStrings::instance VQ_TYPE_MODULE_INIT;
ObjectPool ZavuvivivuStringInline::pool8 VQ_TYPE_MODULE_INIT(ZavuvivivuStringInline::allocationSize(9),
                                                             "ZavuvivivuStringInline::pool8");
ObjectPool ZavuvivivuStringInline::pool16 VQ_TYPE_MODULE_INIT(ZavuvivivuStringInline::allocationSize(16),
                                                              "ZavuvivivuStringInline::pool16");
ObjectPool ZavuvivivuStringConcat::pool VQ_TYPE_MODULE_INIT(sizeof(ZavuvivivuStringConcat),
                                                            "ZavuvivivuStringConcat::pool");
// The ZavuvivivuStringStatic constants need the string type object: they
// are made right after it, below.

// --- closures ---
ObjectPool ZavuvivivuClosure::pool VQ_TYPE_MODULE_INIT(sizeof(ZavuvivivuClosure), "");
ObjectPool PersistentClosure::pool VQ_TYPE_MODULE_INIT(sizeof(PersistentClosure), "");

// --- receivers ---
ObjectPool ExternalEvent::pool VQ_TYPE_MODULE_INIT(sizeof(ExternalEvent), "ExternalEvent::pool");

// --- event-expression nodes: one pool per concrete node class ---
ObjectPool TrueNode::pool VQ_TYPE_MODULE_INIT(sizeof(TrueNode), "");
// Each node pool is given the size of exactly the class that owns it. When a line is copied for a
// new node class, the class before ::pool and the one inside sizeof have to change together.
ObjectPool FalseNode::pool VQ_TYPE_MODULE_INIT(sizeof(FalseNode), "");
ObjectPool EventTemplateNode::pool VQ_TYPE_MODULE_INIT(sizeof(EventTemplateNode), "");
ObjectPool RepeatingEventTemplateNode::pool VQ_TYPE_MODULE_INIT(sizeof(RepeatingEventTemplateNode), "");
ObjectPool WildcardEventTemplateNode::pool VQ_TYPE_MODULE_INIT(sizeof(WildcardEventTemplateNode), "");
ObjectPool RepeatingWildcardEventTemplateNode::pool VQ_TYPE_MODULE_INIT(sizeof(RepeatingWildcardEventTemplateNode),
                                                                        "");
ObjectPool UnmatchedEventTemplateNode::pool VQ_TYPE_MODULE_INIT(sizeof(UnmatchedEventTemplateNode), "");
ObjectPool UnmatchedWildcardEventTemplateNode::pool VQ_TYPE_MODULE_INIT(sizeof(UnmatchedWildcardEventTemplateNode),
                                                                        "");
ObjectPool CompletedEventTemplateNode::pool VQ_TYPE_MODULE_INIT(sizeof(CompletedEventTemplateNode), "");
ObjectPool CompletedWildcardEventTemplateNode::pool VQ_TYPE_MODULE_INIT(sizeof(CompletedWildcardEventTemplateNode),
                                                                        "");
// Explicit specialisations have ordered initialisation, so the position in this unit counts for
// them; statics instantiated implicitly from a template have no such order. The constructor
// arguments also make these lines definitions, where without them they would be mere declarations.
template <>
ObjectPool AnyEventTemplateNode<MATCHED>::pool VQ_TYPE_MODULE_INIT(sizeof(AnyEventTemplateNode<MATCHED>), "");
template <>
ObjectPool AnyEventTemplateNode<COMPLETED>::pool VQ_TYPE_MODULE_INIT(sizeof(AnyEventTemplateNode<COMPLETED>), "");
template <>
ObjectPool AnyEventTemplateNode<UNMATCHED>::pool VQ_TYPE_MODULE_INIT(sizeof(AnyEventTemplateNode<UNMATCHED>), "");
ObjectPool NotNode::pool VQ_TYPE_MODULE_INIT(sizeof(NotNode), "");
ObjectPool AllNode::pool VQ_TYPE_MODULE_INIT(sizeof(AllNode), "");
ObjectPool FollowbyNode::pool VQ_TYPE_MODULE_INIT(sizeof(FollowbyNode), "");
ObjectPool AndNode::pool VQ_TYPE_MODULE_INIT(sizeof(AndNode), "");
ObjectPool OrNode::pool VQ_TYPE_MODULE_INIT(sizeof(OrNode), "");
ObjectPool XorNode::pool VQ_TYPE_MODULE_INIT(sizeof(XorNode), "");
ObjectPool WaitNode::pool VQ_TYPE_MODULE_INIT(sizeof(WaitNode), "");
ObjectPool RepeatingWaitNode::pool VQ_TYPE_MODULE_INIT(sizeof(RepeatingWaitNode), "");
ObjectPool AtNode::pool VQ_TYPE_MODULE_INIT(sizeof(AtNode), "");
ObjectPool WithinNode::pool VQ_TYPE_MODULE_INIT(sizeof(WithinNode), "");
// Armed timers by kind (constant-initialised to 0).
TimerBaseNode::Counter WaitNode::activeCount;
TimerBaseNode::Counter AtNode::activeCount;
TimerBaseNode::Counter WithinNode::activeCount;

// --- derived-type caches ---
ZavuvivivuSequenceType::Registry ZavuvivivuSequenceType::itemToSequenceMap VQ_TYPE_MODULE_INIT;
// The sequence and dictionary registries have to be constructed before makeBuiltinTypes, which
// calls getSequenceType and getDictionaryType from its seventh entry on.
ZavuvivivuDictionaryType::Registry ZavuvivivuDictionaryType::paramsToDictionaryMap VQ_TYPE_MODULE_INIT;
ZavuvivivuOptionalType::Registry ZavuvivivuOptionalType::itemToOptionalMap VQ_TYPE_MODULE_INIT;

// --- the root of the per-package ROZ logger tree ---
Step makeCodeLoggerTop VQ_TYPE_MODULE_INIT([] { ZavuvivivuTypeDependent::codeLoggerTop(); });

// --- event type ids, taken by every event type from the built-in ones on ---
Mutex ZavuvivivuEventType::usedTypeIdsMutex VQ_TYPE_MODULE_INIT("ZavuvivivuEventType::usedTypeIdsMutex");
// Stands with its mutex ahead of makeBuiltinTypes, because location, entry 10, is already an event
// type and takes an id.
vqtl::HashSet<unsigned int> ZavuvivivuEventType::usedTypeIds VQ_TYPE_MODULE_INIT;

// --- the built-in type objects, in their table order ---
Step makeBuiltinTypes VQ_TYPE_MODULE_INIT([] {
  // The trailing numbers give each type's place in the table, so a type slotted in between shifts
  // those after it. Many entries also take pointers assigned further up, and a line moved above
  // its operand would read a pointer not yet set.
  ZavuvivivuType::integerType = new ZavuvivivuIntegerType();  // 1
  ZavuvivivuType::stringType = new ZavuvivivuStringType("string", NameStore::root);  // 2
  ZavuvivivuStringStatic::makeEngineConstants();
  ZavuvivivuType::floatType = new ZavuvivivuFloatType();  // 3
  ZavuvivivuType::decimalType = new ZavuvivivuDecimalType();  // 4
  ZavuvivivuType::boolType = new ZavuvivivuBoolType();                          // 5
  ZavuvivivuType::anyType = new ZavuvivivuAnyType("any", NameStore::root);  // 6
  ZavuvivivuType::seqAnyType = ZavuvivivuSequenceType::getSequenceType(ZavuvivivuType::anyType, nullptr);  // 7
  ZavuvivivuType::seqStringType = ZavuvivivuSequenceType::getSequenceType(ZavuvivivuType::stringType, nullptr);  // 8
  ZavuvivivuType::dictStringStringType = ZavuvivivuDictionaryType::getDictionaryType(
      ZavuvivivuType::stringType, ZavuvivivuType::stringType, nullptr);  // 9
  // Before the first event type, whose built-in methods name it.
  ZavuvivivuType::receiverType = new ZavuvivivuReceiverType();
  ZavuvivivuType::locationType = new ZavuvivivuLocationType();  // 10
  // Without the hook chunkType is not assigned here, and code that uses it must allow for that.
  // The test happens once, during this step, so a hook installed later does not add the type.
  if (makeChunkType != nullptr) ZavuvivivuType::chunkType = makeChunkType();  // 11, made by the plug-in host
  ZavuvivivuType::listenerType = new ZavuvivivuListenerType();  // 12
  ZavuvivivuType::contextType = new ZavuvivivuContextType();  // 13
  ZavuvivivuType::monitorType = new ZavuvivivuMonitorType();  // 14
  ZavuvivivuType::exceptionType = new ZavuvivivuEPLExceptionType();  // 15
  ZavuvivivuType::stackTraceElementType = new ZavuvivivuStackTraceElementType();  // 16
  ZavuvivivuType::dummyType = new ZavuvivivuDummyType("::dummy::");  // 17
  ZavuvivivuType::seqContextType = ZavuvivivuSequenceType::getSequenceType(ZavuvivivuType::contextType, nullptr);  // 18
  ZavuvivivuType::seqStackTraceElementType =
      ZavuvivivuSequenceType::getSequenceType(ZavuvivivuType::stackTraceElementType, nullptr);  // 19
  ZavuvivivuType::channelType = new ZavuvivivuChannelType();  // 20
  // The boxed types follow the order integer, decimal, float, boolean: 21 wraps 1, 22 wraps 4, 23
  // wraps 3 and 24 wraps 5. Each constructor receives its primitive's pointer, so those entries
  // must be in place.
  ZavuvivivuType::boxedIntegerType = new ZavuvivivuBoxedPrimitiveType("..Integer", ZavuvivivuType::integerType);  // 21
  ZavuvivivuType::boxedDecimalType = new ZavuvivivuBoxedPrimitiveType("..Decimal", ZavuvivivuType::decimalType);  // 22
  ZavuvivivuType::boxedFloatType = new ZavuvivivuBoxedPrimitiveType("..Float", ZavuvivivuType::floatType);  // 23
  ZavuvivivuType::boxedBooleanType = new ZavuvivivuBoxedPrimitiveType("..Boolean", ZavuvivivuType::boolType);  // 24
  // Here float precedes decimal, the reverse of the boxed entries above, so the two groups cannot
  // be matched by position.
  ZavuvivivuType::seqIntegerType = ZavuvivivuSequenceType::getSequenceType(ZavuvivivuType::integerType, nullptr);  // 25
  ZavuvivivuType::seqFloatType = ZavuvivivuSequenceType::getSequenceType(ZavuvivivuType::floatType, nullptr);  // 26
  ZavuvivivuType::seqDecimalType = ZavuvivivuSequenceType::getSequenceType(ZavuvivivuType::decimalType, nullptr);  // 27
  ZavuvivivuType::dictAnyAnyType =
      ZavuvivivuDictionaryType::getDictionaryType(ZavuvivivuType::anyType, ZavuvivivuType::anyType, nullptr);  // 28
  ZavuvivivuType::dictStringAnyType =
      ZavuvivivuDictionaryType::getDictionaryType(ZavuvivivuType::stringType, ZavuvivivuType::anyType, nullptr);  // 29
  ZavuvivivuType::dummyAnyListenerType = new ZavuvivivuDummyAnyListenerType("::dummyAnyListener::");  // 30
  ZavuvivivuType::totalCompletedAnyListeners = 0;
});

// --- the error placeholders ---
NamedObject* ErrorPlaceholders::errorType = nullptr;
NamedObject* ErrorPlaceholders::errorAggregateFamily = nullptr;
AggregateTypeView* ErrorPlaceholders::errorAggregate = nullptr;
ZavuvivivuMember* ErrorPlaceholders::errorMember = nullptr;
ZavuvivivuAction* ErrorPlaceholders::errorAction = nullptr;
EPLAnnotationType* ErrorPlaceholders::errorAnno = nullptr;

// errorType comes first because the member, the action and the aggregate are all constructed from
// it. Code that runs earlier in the sequence still finds the six pointers null.
Step makeErrorPlaceholders VQ_TYPE_MODULE_INIT([] {
  auto* errorType = new ZavuvivivuEventType("unknown type", NameStore::root, true, false);
  errorType->activate();
  ErrorPlaceholders::errorType = errorType;
  ErrorPlaceholders::errorMember = new ZavuvivivuMember("<error>", errorType);
  vqtl::Vector<ZavuvivivuType*> noParamTypes;
  vqtl::Vector<std::string> noParamNames;
  ErrorPlaceholders::errorAction =
      new ZavuvivivuAction(errorType, "<error>", errorType, noParamTypes, noParamNames, false, false);
  ErrorPlaceholders::errorAggregate =
      AggregateFamilyRegistry::declare("unknown aggregate", NameStore::root, AggregateTypeView::Sig(), errorType);
  // The family is not made separately: declare returns the aggregate, whose parent is the family,
  // so this line can only follow that call.
  ErrorPlaceholders::errorAggregateFamily = ErrorPlaceholders::errorAggregate->getParent();
  ErrorPlaceholders::errorAggregate->setSource(nullptr);
  ErrorPlaceholders::errorAggregate->initHierarchicalLogging();
  auto* errorAnno = new EPLAnnotationType("unknown annotation", NameStore::root, EPLAnnotationType::kOnEvents);
  // Cleared before activation, so that activate already finds the final setting. The qualified
  // call that follows names the base class version and so bypasses virtual dispatch.
  errorAnno->isValueType = false;
  // Activated without the constructor an annotation type's activation adds:
  // with one, an annotation naming a type that is not an annotation type and
  // written without arguments would still yield a value of the placeholder.
  errorAnno->ZavuvivivuObjectBaseType::activate();
  ErrorPlaceholders::errorAnno = errorAnno;
  // Runs last, when the placeholders above are set and the hook can use them. The entry is called
  // unconditionally, so it has to be callable by this point.
  pluginHooks.makeImportPlaceholder();
});

}  // namespace com::veloq::zavuvivivu
