#include "plugins/MethodDataParser.h"

#include <stdexcept>

#include "compiler/TypeGetter.h"
#include "types/ZavuvivivuDynamicCallableType.h"

namespace com::veloq::zavuvivivu {

namespace {

// The record's texts, refused when either is missing: a string cannot be
// made from a null pointer.
const char* requireText(const char* text) {
  if (text == nullptr) throw std::runtime_error("Null method name or signature in plugin method table");
  return text;
}

}  // namespace

MethodDataParser::MethodDataParser(const VeloqEPLMethodData* record, ZavuvivivuTypeDependent* pluginType)
    : signature_(requireText(record->signature)),
      name_(requireText(record->name)),
      wrapper_(record->wrapper),
      pluginType_(pluginType),
      blocking_(record->blocking != 0) {
  parseSignature();
}

MethodDataParser::MethodDataParser(const std::string& signature, const std::string& name,
                                   ZavuvivivuTypeDependent* pluginType)
    : signature_(signature), name_(name), pluginType_(pluginType), blocking_(true) {
  parseSignature();
}

void MethodDataParser::parseSignature() {
  if (!signature_.empty() && signature_.back() == '@') {
    signature_.pop_back();
    noCopyStrings_ = true;
  }
  TypeGetter getter(signature_.c_str(), pluginType_);
  auto* action = dynamic_cast<ZavuvivivuDynamicCallableType*>(getter.get());
  if (action == nullptr) throw std::runtime_error("Invalid signature: " + signature_);
  returnType_ = action->getReturnType();
  paramCount_ = action->getParamCount();
  paramTypes_.reset(paramCount_ == 0 ? nullptr : new ZavuvivivuType*[paramCount_]);
  for (unsigned i = 0; i < paramCount_; ++i) paramTypes_[i] = action->getParamType(i);
}

}  // namespace com::veloq::zavuvivivu
