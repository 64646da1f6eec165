// EmbeddedEventExpression: an embedded event expression made from a Java
// listener's text (see EmbeddedEventExpressionBase.h), firing into its
// Triggerable. Parameters `?` are refused ("Can't use PreparedEventExpression
// parameters in EventExpressions", "IllegalArgumentException"): they belong
// to prepared expressions.
//
//   auto* e = new EmbeddedEventExpression("all Tick(sym=\"A\"):t", receiver);
//   ... check e->getCoassignmentTypes() ...
//   e->evaluate();       // now a live listener of the main context
//
// Life: ends when its receiver calls deadTriggerable, or when the listener
// machinery deletes it (the receiver then hears deadEventExpression once).
//
// Thread safety: as EmbeddedEventExpressionBase.
#ifndef VQENGINE_JAVA_EXPRESSIONS_EMBEDDEDEVENTEXPRESSION_H
#define VQENGINE_JAVA_EXPRESSIONS_EMBEDDEDEVENTEXPRESSION_H

#include "java/expressions/EmbeddedEventExpressionBase.h"

namespace com::veloq::zavuvivivu {

class ZavuvivivuEventType;

class EmbeddedEventExpression final : public EmbeddedEventExpressionBase {
 public:
  // Parses text; throws on any error, leaving nothing behind.
  EmbeddedEventExpression(const char* text, Triggerable* receiver);
  // Frees the names, the node tree and the types, then tells the receiver.
  ~EmbeddedEventExpression() override;

  // The event type of each coassignment, parallel to the names.
  const vqtl::Vector<ZavuvivivuEventType*>& getCoassignmentTypes() const { return coassignmentTypes; }

 private:
  vqtl::Vector<ZavuvivivuEventType*> coassignmentTypes;
};

}  // namespace com::veloq::zavuvivivu

#endif
