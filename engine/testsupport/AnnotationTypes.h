// testsupport::AnnotationTypes: annotation types under the root namespace
// for the tests of annotated declarations, deleted with this object.
// Declare it before what holds annotations of its types (a
// UnitCompilation), so that those go first.
//
//   AnnotationTypes types;
//   types.add("OnFields", EPLAnnotationType::kOnMembers, {ZavuvivivuType::integerType});
//
// Thread safety: one thread.
#ifndef VQENGINE_TESTSUPPORT_ANNOTATIONTYPES_H
#define VQENGINE_TESTSUPPORT_ANNOTATIONTYPES_H

#include <cstdint>
#include <vector>

namespace com::veloq::zavuvivivu {
class EPLAnnotationType;
class ZavuvivivuType;
}  // namespace com::veloq::zavuvivivu

namespace com::veloq::zavuvivivu::testsupport {

class AnnotationTypes {
 public:
  AnnotationTypes() = default;
  ~AnnotationTypes();
  AnnotationTypes(const AnnotationTypes&) = delete;
  AnnotationTypes& operator=(const AnnotationTypes&) = delete;

  // An active annotation type named name that may annotate the kinds
  // (EPLAnnotationType's flags), with one field per type ("f0", "f1", ...).
  EPLAnnotationType* add(const char* name, uint64_t kinds, const std::vector<ZavuvivivuType*>& fields = {});

 private:
  std::vector<EPLAnnotationType*> made_;
};

}  // namespace com::veloq::zavuvivivu::testsupport

#endif
