// ZavuvivivuStruct: the copy-collected record base of annotation values
// (and of other record-like values): one value slot per member of the
// record's type, in member order.
//
// The slots are allocated once, at creation, from the same place as the
// record: the owner's pile for a pile object, else the heap (freed by the
// destructor; a pile object's destructor never runs and its slots go with
// the pile). A copy starts with the source's slots verbatim; replacing the
// object fields by copies is the caller's business (ObjectScaffold).
//
// Thread safety: as every object value; used by its owner's thread.
#ifndef VQENGINE_TYPES_ZAVUVIVIVUSTRUCT_H
#define VQENGINE_TYPES_ZAVUVIVIVUSTRUCT_H

#include "types/ObjectCC.h"
#include "runtime/ZavuvivivuValue.h"

namespace com::veloq::zavuvivivu {

class ZavuvivivuStruct : public ObjectCC<ZavuvivivuObjectBaseGC> {
 public:
  unsigned fieldCount() const { return count_; }
  ZavuvivivuValue& field(unsigned i) { return fields_[i]; }
  // The member type of field i.
  ZavuvivivuType* fieldType(unsigned i) const;

 protected:
  // A record of type with every slot 0 (null).
  ZavuvivivuStruct(ZavuvivivuType* type, const CorrObjBaseConstructorArgs& args);
  // A copy of source's slots: acyclic, or the collector's copy when
  // args.countOnOwner is false (see ObjectCC).
  ZavuvivivuStruct(ZavuvivivuStruct* source, const CorrObjBaseConstructorArgs& args);
  // A graph copy of source's slots (see ZavuvivivuObjectBase).
  ZavuvivivuStruct(ZavuvivivuStruct* source, const CorrObjBaseConstructorArgs& args,
                   vqtl::VectorCoal<ZavuvivivuObjectBase*>& copies);
  ~ZavuvivivuStruct() override;

  // Sets every slot to its member type's default (initialise with args).
  void initialiseFields(const CorrObjBaseConstructorArgs& args);
  // Copies fieldCount() slots from values.
  void setFields(const ZavuvivivuValue* values);

 private:
  // Room for count_ slots from this record's pile or the heap, all 0.
  void allocateFields();

  unsigned count_;
  ZavuvivivuValue* fields_ = nullptr;
};

}  // namespace com::veloq::zavuvivivu

#endif
