// EmbeddedEventExpressionBase: an event expression that a Java application
// inside the engine wrote as text, turned straight into the engine's
// listener structure (node tree, one event type and match volume per
// template, timer durations) without the ROZ compiler. It is a listener of
// the main context; each firing hands the coassigned events, with their
// coassignment names, to a Triggerable.
//
// parse is the common step of the makers (EmbeddedEventExpression and the
// prepared template): under NameStore::nonEventMutex and then the write
// side of NameStore::namestoreLock (both released on every exit, in
// reverse order) it reads the text (see EmbeddedEventExpressionSyntax.h
// for what it refuses), walks the tree with the generator and copies the
// generator's tables into the expression, which owns the volumes and the
// coassignment names from then on. A text over 1 MiB is refused before the
// locks are taken, so it cannot hold up the engine's event input. The
// generator keeps its other results (setters, parameter and coassignment
// types) for the caller. A failure inside parse leaves the generator
// owning what it made; destroying it frees that. A maker that fails after
// parse calls releaseParsed before it throws.
//
// Ownership: the coassignment names are heap strings released with free
// by the object that parsed the text; the bit sets are owned; the
// Triggerable is not.
//
// Thread safety: made on the creator's thread; afterwards used by the main
// context's thread only.
#ifndef VQENGINE_JAVA_EXPRESSIONS_EMBEDDEDEVENTEXPRESSIONBASE_H
#define VQENGINE_JAVA_EXPRESSIONS_EMBEDDEDEVENTEXPRESSIONBASE_H

#include "events/EventExpression.h"
#include "vqtl/BitSet.h"
#include "vqtl/Vector.h"

namespace com::veloq::zavuvivivu {

class Context;
class EmbeddedEventExpressionGenerator;
class Triggerable;

class EmbeddedEventExpressionBase : public EventExpression {
 public:
  // Logs its end and tells a Triggerable that is still set
  // (deadEventExpression, exactly once).
  ~EmbeddedEventExpressionBase() override;

  // Hands the names and the events to the Triggerable, then deep-deletes
  // every event; false without a Triggerable.
  Result<bool> trigger(vqtl::Vector<ZavuvivivuEvent*>& events) override;
  unsigned getNumberCoassignments() override { return static_cast<unsigned>(coassignmentNames.count()); }
  // Both indexes must be in range (template below the template count,
  // routing index inside that template's bit set).
  bool fieldIsWildcard(unsigned templateSlot, unsigned routingIndex) override {
    return templateWildcardFields[templateSlot].get(routingIndex);
  }

  // The Triggerable is going away: forgets it and deletes this expression
  // (which then does not call back).
  void deadTriggerable();

  Triggerable* getTriggerable() const { return triggerable; }
  const vqtl::Vector<const char*>& getCoassignmentNames() const { return coassignmentNames; }

  // Used by the parameter setters of prepared expressions.
  void setTimerDuration(unsigned slot, double seconds) { setTimeValue(slot, seconds); }

 protected:
  // An expression of the main context with no monitor instance.
  EmbeddedEventExpressionBase();
  // A copy of other's per-instance data (see EventExpression's copy).
  EmbeddedEventExpressionBase(const EmbeddedEventExpressionBase& other);

  void parse(const char* text, EmbeddedEventExpressionGenerator& generator, Context& context);
  // Releases the parsed names with free and deletes the root node tree:
  // what the object that parsed the text owns.
  void releaseParsed();

  Triggerable* triggerable = nullptr;
  vqtl::Vector<const char*> coassignmentNames;
  vqtl::Vector<vqtl::BitSet> templateWildcardFields;
};

}  // namespace com::veloq::zavuvivivu

#endif
