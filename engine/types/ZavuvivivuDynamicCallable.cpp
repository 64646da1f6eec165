/*
 * Supplies the answers of an action value that has nothing to show to reflection: an empty value
 * for an entry, and no additions to the output sequences.
 */
#include "types/ZavuvivivuDynamicCallable.h"

namespace com::veloq::zavuvivivu {

bool ZavuvivivuDynamicCallable::isSet() { return true; }

// Null tells the caller that there is no generic form, so the result must be tested before use.
ZavuvivivuDynamicCallable* ZavuvivivuDynamicCallable::getGeneric(MThread*, bool) { return nullptr; }

ZavuvivivuValue ZavuvivivuDynamicCallable::getEntry(const ZavuvivivuValue&, const ZavuvivivuValue&,
                                                    const CorrObjBaseConstructorArgs&) {
  return ZavuvivivuValue();
}

// The sequence is neither filled nor cleared: whatever the caller had in it stays. The four
// operations below do the same.
void ZavuvivivuDynamicCallable::getEntries(const ZavuvivivuValue&, ZavuvivivuSequence*,
                                           const CorrObjBaseConstructorArgs&) {}
void ZavuvivivuDynamicCallable::getKeys(const ZavuvivivuValue&, ZavuvivivuSequence*,
                                        const CorrObjBaseConstructorArgs&) {}
void ZavuvivivuDynamicCallable::getTypes(const ZavuvivivuValue&, ZavuvivivuSequence*,
                                         const CorrObjBaseConstructorArgs&) {}
void ZavuvivivuDynamicCallable::getFieldNames(const ZavuvivivuValue&, ZavuvivivuSequence*,
                                              const CorrObjBaseConstructorArgs&) {}
void ZavuvivivuDynamicCallable::getFieldValues(const ZavuvivivuValue&, ZavuvivivuSequence*,
                                               const CorrObjBaseConstructorArgs&) {}

}  // namespace com::veloq::zavuvivivu
