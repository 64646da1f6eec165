/*
 * Creates annotation types in the root namespace and owns them until its destructor deletes them,
 * taking the name store's lock for both.
 */
#include "testsupport/AnnotationTypes.h"

#include <string>

#include "types/EPLAnnotationType.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuMember.h"

namespace com::veloq::zavuvivivu::testsupport {

AnnotationTypes::~AnnotationTypes() {
  NameStore::Locker lock;
  // Newest first, so a type with a field of an earlier made type goes before that one.
  for (auto it = made_.rbegin(); it != made_.rend(); ++it) delete *it;
}

EPLAnnotationType* AnnotationTypes::add(const char* name, uint64_t kinds, const std::vector<ZavuvivivuType*>& fields) {
  NameStore::Locker lock;
  auto* type = new EPLAnnotationType(name, NameStore::root, kinds);
  for (size_t i = 0; i < fields.size(); ++i) type->addMember(new ZavuvivivuMember(("f" + std::to_string(i)).c_str(), fields[i]));
  type->activate();
  made_.push_back(type);
  return type;
}

}  // namespace com::veloq::zavuvivivu::testsupport
