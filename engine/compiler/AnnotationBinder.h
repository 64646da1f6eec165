// AnnotationBinder: what the checker does with the annotations written
// before a declaration ("@Name(literals)"), beyond walking their nodes: it
// settles the annotation type of each, builds the annotation value from the
// literal arguments once they have been matched against the type's
// constructor, and applies the values to the declared monitor, event type,
// action or field, refusing those whose type does not allow that kind of
// definition.
//
//   EPLAnnotationType* type = AnnotationBinder::annotationType(used, report);
//   ... the checker finds the constructor for the argument types ...
//   auto value = AnnotationBinder::build(type, constructor, values);
//   if (value) list.push_back(value);
//   ...
//   AnnotationBinder::apply(list, AnnotationBinder::kAction,
//                           [&](const auto& a) { action->addAnnotation(a); }, report);
//
// Problems go to `report`, the checker's error reporting at the node it
// chooses (its suppression of cascades applies there); nothing here throws.
//
// Thread safety: runs in the compilation that checks the declaration, under
// the name store lock that compilation holds.
#ifndef VQENGINE_COMPILER_ANNOTATIONBINDER_H
#define VQENGINE_COMPILER_ANNOTATIONBINDER_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "runtime/ZavuvivivuValue.h"

namespace com::veloq::zavuvivivu {

class EPLAnnotation;
class EPLAnnotationType;
class ZavuvivivuRoutine;
class ZavuvivivuType;

class AnnotationBinder {
 public:
  using Report = std::function<void(const std::string& message)>;
  using Annotations = std::vector<std::shared_ptr<EPLAnnotation>>;
  using Attach = std::function<void(const std::shared_ptr<EPLAnnotation>&)>;

  // A kind of definition that annotations apply to: the word its messages
  // use and its bit among an annotation type's target kinds.
  struct Target {
    const char* word;
    uint64_t flag;
  };
  static const Target kEvent;    // "event", 1
  static const Target kMonitor;  // "monitor", 2
  static const Target kAction;   // "action", 4
  static const Target kField;    // "field", 8

  // The annotation type of an annotation naming `used` (what the checker's
  // type use gave for the name): `used` itself when it is an annotation
  // type; otherwise reports used's full name + " cannot be used as an
  // annotation" and gives Compiler::errorAnno, which has no constructor, so
  // no value is built for that annotation.
  static EPLAnnotationType* annotationType(ZavuvivivuType* used, const Report& report);

  // The annotation value of type holding values (one per field, in field
  // order), owned by no monitor instance, when the checker found the type's
  // constructor for the arguments; empty when it did not (constructor null
  // or Compiler::errorAction) or when values has fewer entries than the
  // type has fields. The values are literals: primitives or
  // interned strings, which an annotation that is never built leaves alone.
  static std::shared_ptr<EPLAnnotation> build(EPLAnnotationType* type, const ZavuvivivuRoutine* constructor,
                                              const std::vector<ZavuvivivuValue>& values);

  // Applies the annotations of one definition, in order: each whose type
  // allows target is handed to attach (a std::exception that attach throws
  // is reported with its message); each other is reported as the type's full
  // name + " cannot apply to " + target's word + " definitions". A null
  // attach (fields) only checks: nothing is attached.
  static void apply(const Annotations& annotations, const Target& target, const Attach& attach,
                    const Report& report);
};

}  // namespace com::veloq::zavuvivivu

#endif
