// The type objects of type declarations: container and action types made on
// first use for the owner, the checks on where a type may stand, the fields
// a type derivation declares, and the type uses the analysis service asks
// for.
#include <antlr3.h>

#include "compiler/VUVUvoroCompiler.h"
#include "compiler/checker/CheckerScopes.h"
#include "compiler/checker/CheckerSupport.h"
#include "compiler/checker/ExpressionChecks.h"
#include "compiler/checker/OperatorTyping.h"
#include "types/EPLAnnotationType.h"
#include "types/ZavuvivivuDictionaryType.h"
#include "types/ZavuvivivuDynamicCallableType.h"
#include "types/ZavuvivivuMember.h"
#include "types/ZavuvivivuOptionalType.h"
#include "types/ZavuvivivuSequenceType.h"
#include "types/ZavuvivivuStreamType.h"
#include "types/ZavuvivivuTypeDependent.h"

namespace com::veloq::zavuvivivu::checker {

// Makes container and action types by asking the type class concerned for the one that belongs to
// currentOwner(ctx), and reports misuse at the given node. instantiable and optionalOf give
// errorType() after a report, so the caller goes on with a type object instead of null.
// recordTypeUse casts a TypeUsage straight to the compiler's flag enum, so these five pairs must
// stay equal; a changed value stops the build here.
static_assert(static_cast<uint32_t>(TypeUsage::enqueue) == VUVUvoroCompiler::TypeFlag::ENQUEUE &&
              static_cast<uint32_t>(TypeUsage::route) == VUVUvoroCompiler::TypeFlag::ROUTE &&
              static_cast<uint32_t>(TypeUsage::emit) == VUVUvoroCompiler::TypeFlag::EMIT &&
              static_cast<uint32_t>(TypeUsage::send) == VUVUvoroCompiler::TypeFlag::SEND &&
              static_cast<uint32_t>(TypeUsage::value) == VUVUvoroCompiler::TypeFlag::VALUE);

void recordTypeUse(Ctx* ctx, Node node, ZavuvivivuType* type, TypeUsage usage) {
  // For a compiler that is not a VUVUvoroCompiler the cast gives null and nothing is recorded, so
  // endExpression can call this for whatever compiler runs the walk.
  auto* service = dynamic_cast<VUVUvoroCompiler*>(compilerOf(ctx));
  if (service != nullptr && node != nullptr) {
    service->addFlag(
        VUVUvoroCompiler::TypeFlag(node, type, static_cast<VUVUvoroCompiler::TypeFlag::usage_t>(usage)));
  }
}

void assertComparable(Ctx* ctx, ZavuvivivuType* type, const char* what, Node node) {
  WalkSite site(ctx);
  zavuvivivu::assertComparable(site, type, what, node);
}

ZavuvivivuType* instantiable(Ctx* ctx, ZavuvivivuType* type, Node node) {
  // A null type also passes through unchanged, since the cast of null gives null.
  if (dynamic_cast<EPLAnnotationType*>(type) == nullptr) return type;
  error(ctx, node, "The type \"" + type->getFullName() + "\" cannot be used as an instance");
  return errorType();
}

ZavuvivivuType* sequenceOf(Ctx* ctx, ZavuvivivuType* element) {
  return ZavuvivivuSequenceType::getSequenceType(element, currentOwner(ctx));
}

bool emptiableItself(const ZavuvivivuType* type) {
  // The first three are single objects and can be compared by address. Stream and action types
  // have an object per element type or signature, so they are recognised by class.
  return type == ZavuvivivuType::anyType || type == ZavuvivivuType::listenerType ||
         type == ZavuvivivuType::contextType || dynamic_cast<const ZavuvivivuStreamType*>(type) != nullptr ||
         dynamic_cast<const ZavuvivivuDynamicCallableType*>(type) != nullptr;
}

ZavuvivivuType* optionalOf(Ctx* ctx, ZavuvivivuType* element, Node node) {
  // These already may hold nothing (or are never held by an optional).
  if (emptiableItself(element) || dynamic_cast<ZavuvivivuOptionalType*>(element) != nullptr) {
    // An optional of an optional integer ends here, as does an optional of a stream; neither
    // reaches getOptionalType.
    error(ctx, node, "Optional type cannot contain a type that is already optional");
    return errorType();
  }
  return ZavuvivivuOptionalType::getOptionalType(element, currentOwner(ctx));
}

ZavuvivivuType* dictionaryOf(Ctx* ctx, ZavuvivivuType* key, ZavuvivivuType* value, Node node) {
  // The check hands nothing back, so a key that fails it is reported and the dictionary type is
  // still made with that key.
  assertComparable(ctx, key, "the key of a dictionary", node);
  return ZavuvivivuDictionaryType::getDictionaryType(key, value, currentOwner(ctx));
}

ZavuvivivuType* streamOf(Ctx* ctx, ZavuvivivuType* element) {
  return ZavuvivivuStreamType::getStreamType(element, currentOwner(ctx));
}

ZavuvivivuType* actionOf(Ctx* ctx, ZavuvivivuType* returnType, const std::vector<ZavuvivivuType*>& params) {
  ZavuvivivuDynamicCallableType::Sig sig;
  sig.returnType = returnType;
  sig.paramTypes = params;
  return ZavuvivivuDynamicCallableType::getType(sig, currentOwner(ctx));
}

}  // namespace com::veloq::zavuvivivu::checker
