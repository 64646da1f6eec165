/*
 * Turns listener text into the node tree and tables of an engine expression, and carries each
 * firing to a receiver. parse builds in a fixed order: refuse unusable text, take the name locks,
 * read the tree, walk it with the generator, then move the results in. Afterwards trigger passes
 * events on and consumes them. The receiver pointer decides how the end is reported:
 * deadTriggerable clears it before deleting, while a destructor that still finds it set calls the
 * receiver.
 */
#include "java/expressions/EmbeddedEventExpressionBase.h"

#include <antlr/ANTLRException.hpp>
#include <antlr/RecognitionException.hpp>

#include <cstdlib>
#include <string>

#include "events/TimePattern.h"
#include "events/ZavuvivivuEvent.h"
#include "execution/Context.h"
#include "java/expressions/EmbeddedEventExpressionGenerator.h"
#include "java/expressions/EmbeddedEventExpressionSyntax.h"
#include "java/expressions/EmbeddedEventExpressionTree.h"
#include "java/expressions/Triggerable.h"
#include "runtime/EngineLogger.h"
#include "types/NameStore.h"
#include "runtime/ZavuvivivuException.h"

namespace com::veloq::zavuvivivu {

using logging::LoggingService;

EmbeddedEventExpressionBase::EmbeddedEventExpressionBase() : EventExpression(Context::getMainContext(), nullptr) {}

// Beyond the base part only the wildcard bits are copied. The new object starts with no receiver
// and no coassignment names, so whoever makes a copy has to supply them.
EmbeddedEventExpressionBase::EmbeddedEventExpressionBase(const EmbeddedEventExpressionBase& other)
    : EventExpression(other) {
  for (unsigned long i = 0; i < other.templateWildcardFields.count(); ++i) {
    templateWildcardFields.add(other.templateWildcardFields[i]);
  }
}

// Destructors of derived classes have already run here, so the receiver can use the pointer it
// gets to identify the expression, but not to reach derived members.
EmbeddedEventExpressionBase::~EmbeddedEventExpressionBase() {
  engineLog(LoggingService::DEBUG, "EmbeddedEventExpression::~EmbeddedEventExpression: %p", static_cast<void*>(this));
  if (triggerable != nullptr) {
    engineLog(LoggingService::DEBUG, "EmbeddedEventExpression::~EmbeddedEventExpression: deregistering %p from triggerable %p",
              static_cast<void*>(this), static_cast<void*>(triggerable));
    Triggerable* receiver = triggerable;
    // Cleared before the call, so a receiver that asks getTriggerable during it sees null.
    triggerable = nullptr;
    receiver->deadEventExpression(this);
  }
}

Result<bool> EmbeddedEventExpressionBase::trigger(vqtl::Vector<ZavuvivivuEvent*>& events) {
  // Without a receiver the result stays false, but the events are still deleted below.
  Result<bool> result(false);
  if (triggerable != nullptr) result = triggerable->trigger(coassignmentNames, events);
  // The events are consumed here; emptied slots tell the caller so.
  for (unsigned long i = 0; i < events.count(); ++i) {
    if (events[i] != nullptr) events[i]->deepDelete();
    events[i] = nullptr;
  }
  return result;
}

void EmbeddedEventExpressionBase::deadTriggerable() {
  engineLog(LoggingService::DEBUG, "EmbeddedEventExpression::deadTriggerable(): %p", static_cast<void*>(this));
  triggerable = nullptr;
  // The expression must have been made with new, and nothing may touch it after this line.
  delete this;
}

// Leaves no names and a null root behind, so a second call frees nothing twice.
void EmbeddedEventExpressionBase::releaseParsed() {
  for (unsigned long i = 0; i < coassignmentNames.count(); ++i) std::free(const_cast<char*>(coassignmentNames[i]));
  coassignmentNames.setCount(0);
  delete getRoot();
  setRoot(nullptr);
}

void EmbeddedEventExpressionBase::parse(const char* text, EmbeddedEventExpressionGenerator& generator,
                                        Context& context) {
  // A huge text would hold the name store's locks, and with them the
  // engine's event input, for as long as it takes to read.
  if (text == nullptr) {
    throw ZavuvivivuException("Parse error in EmbeddedEventExpression: no expression text", "ParseException");
  }
  const std::string source(text);
  EmbeddedEventExpressionSyntax::checkLength(source.size());
  // Held until parse returns or throws, because the walk below looks up names and types in the
  // store.
  NameStore::Locker locks;
  antlr::RefAST tree = readEmbeddedEventExpressionTree(source);
  generator.initialize(context);
  EventExpressionNode* root = nullptr;
  try {
    root = generator.eventExpression(tree);
  } catch (antlr::RecognitionException& e) {
    // The text was already read successfully, so a recognition error here means a tree shape the
    // generator has no rule for. That is reported as an internal error, not as a parse error.
    const std::string message = "Internal error in EmbeddedEventExpressionGenerator: " + e.toString();
    engineLog(LoggingService::ERROR, "%s", message.c_str());
    throw ZavuvivivuException(message, "OtherInternalException");
  } catch (ZavuvivivuException&) {
    // Refusals about the meaning of the text, such as an unknown event name, keep their own
    // message and type and are not logged as errors.
    throw;
  } catch (...) {
    engineLog(LoggingService::ERROR, "Error generating EmbeddedEventExpression");
    throw;
  }
  setRoot(root);

  // Nodes refer to timers by slot, so each duration must keep its index: a node made with slot 1
  // uses timerDurations[1].
  const auto timers = static_cast<unsigned>(generator.timerDurations.count());
  setTimeValueCount(timers);
  for (unsigned t = 0; t < timers; ++t) setTimeValue(t, generator.timerDurations[t]);
  const auto patterns = static_cast<unsigned>(generator.timePatterns.count());
  setTimePatternCount(patterns);
  for (unsigned a = 0; a < patterns; ++a) {
    const EmbeddedEventExpressionGenerator::TimePatternInfo& info = generator.timePatterns[a];
    setTimePattern(a, new TimePattern(info, info.dowWildcard, info.domWildcard));
  }
  const auto templates = static_cast<unsigned>(generator.templateTypes.count());
  setTemplateCount(templates);
  // The index k is also the number given to the template's node; types and volumes run parallel to
  // it.
  for (unsigned k = 0; k < templates; ++k) setTemplate(k, generator.templateTypes[k], generator.volumes[k]);
  for (unsigned long i = 0; i < generator.coassignmentNames.count(); ++i) {
    coassignmentNames.add(generator.coassignmentNames[i]);
  }
  // The volumes and the names are this expression's from here on, whatever
  // the maker does next: nothing is freed twice when it then fails.
  generator.volumes.setCount(0);
  generator.coassignmentNames.setCount(0);
  for (unsigned long i = 0; i < generator.templateWildcardFields.count(); ++i) {
    templateWildcardFields.add(generator.templateWildcardFields[i]);
  }
}

}  // namespace com::veloq::zavuvivivu
