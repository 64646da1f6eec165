// ErrorPlaceholders: the objects that stand in for what a compilation cannot
// resolve, so that the semantic check goes on after an error: the event type
// "unknown type", the member and action "<error>", the annotation type
// "unknown annotation", and the aggregate family "unknown aggregate" with its
// one aggregate "()" (result type errorType). The built-in types' static
// initialisation makes them; none is visible to name lookups
// (NamedObject::visible). Compilations reach them as members of their own
// base class, which derives from this one.
//
// Thread safety: set once while the built-in types are made, before any
// compilation; only read after that.
#ifndef VQENGINE_TYPES_ERRORPLACEHOLDERS_H
#define VQENGINE_TYPES_ERRORPLACEHOLDERS_H

namespace com::veloq::zavuvivivu {

class AggregateTypeView;
class EPLAnnotationType;
class NamedObject;
class ZavuvivivuAction;
class ZavuvivivuMember;

// Made with the built-in types, in events/StaticInitialisation.cpp.
struct ErrorPlaceholders {
  static NamedObject* errorType;
  static NamedObject* errorAggregateFamily;
  static AggregateTypeView* errorAggregate;
  static ZavuvivivuMember* errorMember;
  static ZavuvivivuAction* errorAction;
  static EPLAnnotationType* errorAnno;
};

}  // namespace com::veloq::zavuvivivu

#endif
