#include "types/ZavuvivivuString.h"

#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu {

ZavuvivivuString::ZavuvivivuString(std::string text, const CorrObjBaseConstructorArgs& args)
    : ZavuvivivuObjectBaseGS(ZavuvivivuType::stringType, args, true), text_(std::move(text)) {}

ZavuvivivuString* ZavuvivivuString::create(const char* text, const CorrObjBaseConstructorArgs& args, bool /*intern*/) {
  return new ZavuvivivuString(text == nullptr ? std::string() : std::string(text), args);
}

ZavuvivivuString* ZavuvivivuString::create(const std::string& text, const CorrObjBaseConstructorArgs& args) {
  return new ZavuvivivuString(text, args);
}

ZavuvivivuObjectBase* ZavuvivivuString::copyForEnqueue(const CorrObjBaseConstructorArgs& args) {
  return new ZavuvivivuString(text_, args);
}

unsigned long ZavuvivivuString::allocatedSize() { return sizeof(ZavuvivivuString) + text_.capacity(); }

long ZavuvivivuString::gcWeight() { return static_cast<long>(allocatedSize()); }

void ZavuvivivuString::estimateSizeCount(memprofiler::ObjectCounter& /*counter*/) {}

}  // namespace com::veloq::zavuvivivu
