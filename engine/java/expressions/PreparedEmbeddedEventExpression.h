// Prepared embedded event expressions: a text with `?` parameters parsed
// once into a template that never runs, and instances made from it, each
// binding its own values before it starts as a listener.
//
//   auto* t = new PreparedEmbeddedEventExpressionTemplate("EeeA(x = ?) within(?)");
//   auto* p = new PreparedEmbeddedEventExpression(t);
//   p->setInteger(0, 5);
//   p->setFloat(1, 2.0);
//   p->setTriggerable(receiver);      // every parameter must be bound
//   p->evaluate();
//   ...
//   t->release();                     // the owner's end of the template
//
// Parameters are numbered from 0 in walk order (field and timer parameters
// together); parameter k has the type of its field, or float for a timer.
// Binding runs its setter against the instance's own volumes and timer
// durations, so instances never affect each other or the template.
//
// Refusals (ZavuvivivuException): a set operation on an active instance
// "Trying to set a parameter on an active PreparedEventExpression"; a
// number not below the parameter count "Illegal parameter index in
// PreparedEventExpression" (both before anything else, in that order); a
// value of another kind "Illegal to set a <type> PreparedEventExpression
// parameter with a boolean" ("an integer", "a float", "a string", "a
// location"), the parameter counted as set already; all of type
// "IllegalArgumentException". setTriggerable before every parameter was
// bound: "Trying to activate a PreparedEventExpression when all parameters
// have not been set" ("CompilerException").
//
// Life: an instance shares the template's names, node tree and setters,
// and holds a reference to the template: the template's owner gives its
// own reference back with release(), and the template is destroyed when
// the last of the owner and the instances lets go. A template is not
// counted among the live event expressions.
//
// Thread safety: made and bound on the creator's thread; an active
// instance belongs to the main context. The reference count is atomic.
#ifndef VQENGINE_JAVA_EXPRESSIONS_PREPAREDEMBEDDEDEVENTEXPRESSION_H
#define VQENGINE_JAVA_EXPRESSIONS_PREPAREDEMBEDDEDEVENTEXPRESSION_H

#include <atomic>
#include <cstdint>
#include <memory>

#include "java/expressions/EmbeddedEventExpressionBase.h"

namespace com::veloq::zavuvivivu {

class PreparedEventExpressionSetter;
class ZavuvivivuEvent;
class ZavuvivivuEventType;
class ZavuvivivuType;

class PreparedEmbeddedEventExpressionTemplate final : public EmbeddedEventExpressionBase {
 public:
  // Parses text once; throws as EmbeddedEventExpression does for parsing.
  explicit PreparedEmbeddedEventExpressionTemplate(const char* text);

  // The owner's end of the template (see the file comment).
  void release();
  void acquire() { references_.fetch_add(1); }

  unsigned getParameterCount() const { return static_cast<unsigned>(setters.count()); }
  // Entry k; k not below the parameter count is refused.
  ZavuvivivuType* getSetterType(unsigned k) const;
  PreparedEventExpressionSetter* getSetter(unsigned k) const;
  const vqtl::Vector<ZavuvivivuEventType*>& getCoassignmentTypes() const { return coassignmentTypes; }

 private:
  ~PreparedEmbeddedEventExpressionTemplate() override;

  vqtl::Vector<PreparedEventExpressionSetter*> setters;
  vqtl::Vector<ZavuvivivuType*> parameterTypes;
  vqtl::Vector<ZavuvivivuEventType*> coassignmentTypes;
  std::atomic<int32_t> references_{1};
};

namespace preparedexpression {
// An instance's reference to its template, given back only after the
// instance's event-expression part (whose live trees came from the
// template's tree) is gone: a base declared before that part.
class TemplateReference {
 protected:
  explicit TemplateReference(PreparedEmbeddedEventExpressionTemplate* t) : preparedTemplate(t) { t->acquire(); }
  ~TemplateReference() { preparedTemplate->release(); }
  TemplateReference(const TemplateReference&) = delete;
  TemplateReference& operator=(const TemplateReference&) = delete;

  PreparedEmbeddedEventExpressionTemplate* const preparedTemplate;
};
}  // namespace preparedexpression

class PreparedEmbeddedEventExpression final : private preparedexpression::TemplateReference,
                                              public EmbeddedEventExpressionBase {
 public:
  // An inactive instance with no parameter set.
  explicit PreparedEmbeddedEventExpression(PreparedEmbeddedEventExpressionTemplate* t);
  ~PreparedEmbeddedEventExpression() override;

  void setBoolean(unsigned k, bool v);
  void setInteger(unsigned k, int64_t v);
  void setFloat(unsigned k, double v);
  // The text is copied.
  void setString(unsigned k, const char* v);
  // The location is borrowed for the call.
  void setLocation(unsigned k, ZavuvivivuEvent* v);
  // Activates the instance: it may then be evaluated.
  void setTriggerable(Triggerable* t);

  PreparedEmbeddedEventExpressionTemplate* getTemplate() const { return preparedTemplate; }

 private:
  // The checks and bookkeeping of every set operation; the parameter's type.
  ZavuvivivuType* setGeneric(unsigned k, ZavuvivivuType* bound, const char* kind);

  std::unique_ptr<uint8_t[]> parameterSet;
  uint32_t parametersSetCount = 0;
};

}  // namespace com::veloq::zavuvivivu

#endif
