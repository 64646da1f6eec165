#include "testsupport/FakeCallables.h"

#include <utility>

#include "testsupport/FakeNamedObjects.h"
#include "types/NameStore.h"

namespace com::veloq::zavuvivivu::testsupport {

ZavuvivivuType* rootType(const char* name) {
  // One lock covers both lookup and creation, so no other holder can add the name in between.
  NameStore::Locker locked;
  if (auto* existing = dynamic_cast<ZavuvivivuType*>(NameStore::lookupLocked(name, true))) return existing;
  return new FakeType(name, NameStore::root);
}

// The parameter count comes from params: two types make a two-parameter method.
FunctionMethod::FunctionMethod(ZavuvivivuTypeDependent* owner, const char* name, ZavuvivivuType* returnType,
                               std::vector<ZavuvivivuType*> params, bool isStatic, bool noGeneric, Body body)
    : ZavuvivivuMethod(owner, name, static_cast<unsigned>(params.size()), returnType, params.data(), isStatic, false,
                       noEscapes, noEscapes, noEscapes, noGeneric),
      body_(std::move(body)) {}

}  // namespace com::veloq::zavuvivivu::testsupport
