#include "types/CMDictionarySize.h"

#include "native/LLVMBuilder.h"
#include "types/ZavuvivivuDictionary.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu {

CMDictionarySize::CMDictionarySize(ZavuvivivuType* dictionaryType)
    : ZavuvivivuMethod(dictionaryType, "size", 1, ZavuvivivuType::integerType, &dictionaryType, false, false,
                       ZavuvivivuRoutine::noEscapes, ZavuvivivuRoutine::noEscapes, ZavuvivivuRoutine::noEscapes,
                       false) {}

ZavuvivivuMethod::CallResult CMDictionarySize::methodImplementation(MThread*, ZavuvivivuValue* args) {
  auto* d = static_cast<ZavuvivivuDictionary*>(args[0].o);
  return {nullptr, ZavuvivivuValue::fromInt(static_cast<int64_t>(d->size()))};
}

bool CMDictionarySize::canGenerateLLVMIR() { return true; }

LLVMValue CMDictionarySize::generateLLVMIR(LLVMBuilder* builder, std::vector<LLVMValue> args) {
  return builder->dictionarySize(args[0]);
}

}  // namespace com::veloq::zavuvivivu
