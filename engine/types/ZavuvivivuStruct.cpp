/*
 * Gives a record its slot array and fills it. Each constructor sets count_ first, then calls
 * allocateFields, which leaves zeroed slots; the copying ones overwrite these through setFields.
 */
#include "types/ZavuvivivuStruct.h"

#include <cstring>

#include "platform/Pile.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu {

ZavuvivivuStruct::ZavuvivivuStruct(ZavuvivivuType* type, const CorrObjBaseConstructorArgs& args)
    : ObjectCC(type, args), count_(type->numMembers()) {
  allocateFields();
}

ZavuvivivuStruct::ZavuvivivuStruct(ZavuvivivuStruct* source, const CorrObjBaseConstructorArgs& args)
    : ObjectCC(source, args), count_(source->count_) {
  allocateFields();
  setFields(source->fields_);
}

ZavuvivivuStruct::ZavuvivivuStruct(ZavuvivivuStruct* source, const CorrObjBaseConstructorArgs& args,
                                   vqtl::VectorCoal<ZavuvivivuObjectBase*>& copies)
    : ObjectCC(source, args, copies), count_(source->count_) {
  allocateFields();
  setFields(source->fields_);
}

ZavuvivivuStruct::~ZavuvivivuStruct() {
  // Asks the same question as allocateFields, so heap slots alone are deleted; for a record
  // without members fields_ is still null, which delete[] accepts.
  if (getPile() == nullptr) delete[] fields_;
}

ZavuvivivuType* ZavuvivivuStruct::fieldType(unsigned i) const { return getType()->getMemberType(i); }

void ZavuvivivuStruct::initialiseFields(const CorrObjBaseConstructorArgs& args) {
  for (unsigned i = 0; i < count_; ++i) fieldType(i)->initialise(fields_[i], args);
}

void ZavuvivivuStruct::allocateFields() {
  if (count_ == 0) return;
  if (Pile* pile = getPile()) {
    fields_ = static_cast<ZavuvivivuValue*>(pile->get(sizeof(ZavuvivivuValue) * count_));
    // Memory from the pile is cleared by hand here, matching the () of the heap branch, so a slot
    // reads as null before initialiseFields or setFields reaches it.
    std::memset(static_cast<void*>(fields_), 0, sizeof(ZavuvivivuValue) * count_);
  } else {
    fields_ = new ZavuvivivuValue[count_]();
  }
}

void ZavuvivivuStruct::setFields(const ZavuvivivuValue* values) {
  for (unsigned i = 0; i < count_; ++i) fields_[i] = values[i];
}

}  // namespace com::veloq::zavuvivivu
