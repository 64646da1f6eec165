/*
 * Marks one object value for the collector, first reporting the size of a sequence or dictionary
 * under its type's full name.
 */
#include "types/MarkObjectValue.h"

#include "types/ZavuvivivuDictionary.h"
#include "types/ZavuvivivuObjectBase.h"
#include "types/ZavuvivivuSequence.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu {

ZavuvivivuObjectBase* markObjectValue(ZavuvivivuType*, ZavuvivivuValue value, GCState& state) {
  if (value.o == nullptr) return nullptr;
  // Containers report their size, only when someone reads the report.
  if (state.largestContainerSize != GCState::kNoContainerSearch) {
    // The dictionary cast runs only for values that are no sequence, so one value reports at most
    // one size; other objects report none.
    if (auto* sequence = dynamic_cast<ZavuvivivuSequence*>(value.o)) {
      state.updateContainerSize(sequence->getType()->getFullName().c_str(), sequence->size());
    } else if (auto* dictionary = dynamic_cast<ZavuvivivuDictionary*>(value.o)) {
      state.updateContainerSize(dictionary->getType()->getFullName().c_str(), dictionary->size());
    }
  }
  return value.o->mark(state);
}

}  // namespace com::veloq::zavuvivivu
