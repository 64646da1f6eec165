/*
 * Implements size() for one dictionary type: construction registers a single receiver parameter
 * and an integer result, and a call reads the entry count straight from the receiver.
 */
#include "types/CMDictionarySize.h"

#include "types/ZavuvivivuDictionary.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu {

// &dictionaryType serves as a one-element parameter list; it points at this constructor's own
// argument, so it is valid only during construction.
CMDictionarySize::CMDictionarySize(ZavuvivivuType* dictionaryType)
    : ZavuvivivuMethod(dictionaryType, "size", 1, ZavuvivivuType::integerType, &dictionaryType, false, false,
                       ZavuvivivuRoutine::noEscapes, ZavuvivivuRoutine::noEscapes, ZavuvivivuRoutine::noEscapes,
                       false) {}

ZavuvivivuMethod::CallResult CMDictionarySize::methodImplementation(MThread*, ZavuvivivuValue* args) {
  auto* d = static_cast<ZavuvivivuDictionary*>(args[0].o);
  return {nullptr, ZavuvivivuValue::fromInt(static_cast<int64_t>(d->size()))};
}

ZavuvivivuMethod::InlineForm CMDictionarySize::inlineForm() { return InlineForm::dictionarySize; }

}  // namespace com::veloq::zavuvivivu
