#include "compiler/AnnotationBinder.h"

#include <exception>

#include "compiler/Compiler.h"
#include "logging/LoggingService.h"
#include "runtime/EngineLogger.h"
#include "types/EPLAnnotation.h"
#include "types/EPLAnnotationType.h"
#include "types/ZavuvivivuAction.h"

namespace com::veloq::zavuvivivu {

const AnnotationBinder::Target AnnotationBinder::kEvent{"event", EPLAnnotationType::kOnEvents};
const AnnotationBinder::Target AnnotationBinder::kMonitor{"monitor", EPLAnnotationType::kOnMonitors};
const AnnotationBinder::Target AnnotationBinder::kAction{"action", EPLAnnotationType::kOnActions};
const AnnotationBinder::Target AnnotationBinder::kField{"field", EPLAnnotationType::kOnMembers};

// The used type must not be null, as the failure path reads its name.
EPLAnnotationType* AnnotationBinder::annotationType(ZavuvivivuType* used, const Report& report) {
  if (auto* annotation = dynamic_cast<EPLAnnotationType*>(used)) return annotation;
  report(used->getFullName() + " cannot be used as an annotation");
  return Compiler::errorAnno;
}

std::shared_ptr<EPLAnnotation> AnnotationBinder::build(EPLAnnotationType* type, const ZavuvivivuRoutine* constructor,
                                                       const std::vector<ZavuvivivuValue>& values) {
  if (constructor == nullptr || constructor == Compiler::errorAction) return nullptr;
  // The constructor takes one argument per field; never read past values.
  if (values.size() < type->numMembers()) return nullptr;
  return EPLAnnotation::make(type, values.data());
}

void AnnotationBinder::apply(const Annotations& annotations, const Target& target, const Attach& attach,
                             const Report& report) {
  for (const std::shared_ptr<EPLAnnotation>& annotation : annotations) {
    const std::string& typeName = annotation->getAnnotationType()->getFullName();
    engineLog(logging::LoggingService::DEBUG, "Checking annotation type %s applies to %s", typeName.c_str(),
              target.word);
    const auto* type = static_cast<const EPLAnnotationType*>(annotation->getAnnotationType());
    // The kinds are bits: a type allowing monitors and actions has 2 | 4 = 6, and 6 & 8 is 0, so
    // it is refused on a field.
    if ((type->targetKinds & target.flag) == 0) {
      report(typeName + " cannot apply to " + target.word + " definitions");
      continue;
    }
    if (!attach) continue;
    // The try block sits inside the loop, so one annotation that fails to attach does not keep the
    // later ones from being handled.
    try {
      attach(annotation);
    } catch (const std::exception& e) {
      report(e.what());
    }
  }
}

}  // namespace com::veloq::zavuvivivu
