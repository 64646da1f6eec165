// Information sets and their release.
#include "management/GenericComponentInfo.h"

#include "management/ReleaseChecked.h"

namespace com::veloq::generic_component {

GenericComponentInfoTupleImplementation::GenericComponentInfoTupleImplementation(const char* name, const char* value)
    : name_(name != nullptr ? name : ""), value_(value != nullptr ? value : "") {}

GenericComponentInfoImplementation::GenericComponentInfoImplementation(const char* category)
    : category_(category != nullptr ? category : "") {}

GenericComponentInfoImplementation::~GenericComponentInfoImplementation() {
  for (GenericComponentInfoTuple* tuple : tuples_) delete tuple;
}

void GenericComponentInfoImplementation::appendTuple(const char* name, const char* value) {
  tuples_.reserve(tuples_.size() + 1);
  tuples_.push_back(new GenericComponentInfoTupleImplementation(name, value));
}

void GenericComponentInfoImplementation::finished() { tuples_.push_back(nullptr); }

void deleteGenericComponentInfo(GenericComponentInfo* info) {
  releaseChecked<GenericComponentInfoImplementation>(
      info, "deleteGenericComponentInfo: asked to disconnect a GenericComponentInfo not returned by getInfo()",
      "deleteGenericComponentInfo: caught unexpected exception - maybe tried to disconnect a non-GenericComponentInfo?");
}

}  // namespace com::veloq::generic_component
