/*
 * Reads the element count from the sequence in args[0], and names the inline form that can stand
 * in for the call.
 */
#include "types/CMSequenceSize.h"

#include "types/ZavuvivivuSequence.h"

namespace com::veloq::zavuvivivu {

// The parameter's own address serves as the one-element type list, which exists only while this
// constructor runs.
CMSequenceSize::CMSequenceSize(ZavuvivivuType* sequenceType)
    : ZavuvivivuMethod(sequenceType, "size", 1, ZavuvivivuType::integerType, &sequenceType, false, false,
                       ZavuvivivuRoutine::noEscapes, ZavuvivivuRoutine::noEscapes, ZavuvivivuRoutine::noEscapes,
                       false) {}

ZavuvivivuMethod::CallResult CMSequenceSize::methodImplementation(MThread*, ZavuvivivuValue* args) {
  auto* s = static_cast<ZavuvivivuSequence*>(args[0].o);
  return {nullptr, ZavuvivivuValue::fromInt(static_cast<int64_t>(s->size()))};
}

ZavuvivivuMethod::InlineForm CMSequenceSize::inlineForm() { return InlineForm::sequenceSize; }

}  // namespace com::veloq::zavuvivivu
