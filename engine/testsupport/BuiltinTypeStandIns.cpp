#include "testsupport/BuiltinTypeStandIns.h"

#include "testsupport/FakeNamedObjects.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuObjectBase.h"
#include "types/ZavuvivivuString.h"

namespace com::veloq::zavuvivivu::testsupport {

namespace {

// Made once per test program and kept: type objects live for the process.
ZavuvivivuType* fakeString() {
  static FakeType* type = new FakeType("standIn.string", NameStore::root);
  return type;
}
ZavuvivivuType* fakeDecimal() {
  static FakeType* type = new FakeType("standIn.decimal", NameStore::root);
  return type;
}

}  // namespace

BuiltinTypeStandIns::BuiltinTypeStandIns()
    : savedString_(ZavuvivivuType::stringType), savedDecimal_(ZavuvivivuType::decimalType) {
  if (savedString_ == nullptr) ZavuvivivuType::stringType = fakeString();
  if (savedDecimal_ == nullptr) ZavuvivivuType::decimalType = fakeDecimal();
}

BuiltinTypeStandIns::~BuiltinTypeStandIns() {
  for (ZavuvivivuString* s : strings_) delete s;
  ZavuvivivuType::stringType = savedString_;
  ZavuvivivuType::decimalType = savedDecimal_;
}

ZavuvivivuValue BuiltinTypeStandIns::text(const char* text) {
  strings_.push_back(ZavuvivivuString::create(text, ZavuvivivuObjectBase::nullArgs, false));
  return ZavuvivivuValue::fromObject(strings_.back());
}

std::string BuiltinTypeStandIns::keep(ZavuvivivuValue string) {
  auto* s = static_cast<ZavuvivivuString*>(string.o);
  // Static strings (such as "0") live for the process.
  if (!s->isStaticallyAllocated()) strings_.push_back(s);
  return s->v_getText();
}

}  // namespace com::veloq::zavuvivivu::testsupport
