/*
 * Answers the checker's questions about type use by comparing type objects by address and
 * reporting misfits through the CheckSite. Constructions and plain calls share one signature
 * check, so both word count and position errors alike; a construction first passes its type
 * through useType, which also records the dependency. Failed lookups yield the Compiler's
 * placeholder objects, while the checks without a result leave nothing but their reports.
 */
#include "compiler/checker/TypeUse.h"

#include "compiler/Compiler.h"
#include "logging/LoggingService.h"
#include "runtime/EngineLogger.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuDynamicCallableType.h"
#include "types/ZavuvivivuMember.h"
#include "types/ZavuvivivuOptionalType.h"
#include "types/ZavuvivivuRoutine.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu {

namespace {

constexpr const char* kConstructor = "::init::";

ZavuvivivuType* errorType() { return static_cast<ZavuvivivuType*>(Compiler::errorType); }

// Whether a parameter of type param takes an argument of type arg when
// `any` parameters take anything.
bool takes(const ZavuvivivuType* param, const ZavuvivivuType* arg) {
  // Identity is enough to fit; the order matters, since `any` is accepted as the parameter and not
  // as the argument: an `any` argument does not fit an integer parameter.
  return param == ZavuvivivuType::anyType || param == arg;
}

// The reports of a call against one signature: the count first, then each
// misfitting position. what ends the misfit message ("of a call", "of an
// Order constructor"). Returns whether everything fitted.
bool checkSignature(CheckSite& site, ZavuvivivuDynamicCallableType* callee, CheckSite::Node* node,
                    const vqtl::Vector<ZavuvivivuType*>& argTypes, const std::string& countSuffix,
                    const std::string& what) {
  const unsigned long n = callee->getParamCount();
  // A wrong count ends the check with a single report, because positions can't be paired and
  // argTypes[i] below relies on equal lengths. Two arguments for three parameters in a plain call
  // give "too few parameters passed in call. Should be 3".
  if (argTypes.count() != n) {
    site.error(node, std::string(argTypes.count() < n ? "too few" : "too many") + countSuffix + ". Should be " +
                         std::to_string(n));
    return false;
  }
  bool fitted = true;
  for (unsigned long i = 0; i < n; ++i) {
    ZavuvivivuType* param = callee->getParamType(static_cast<unsigned>(i));
    if (takes(param, argTypes[i])) continue;
    // The loop goes on after a misfit so that one pass reports each bad position; messages count
    // from 1, so i = 0 is parameter 1.
    site.error(node, "Providing " + getTypeStringIA(argTypes[i]) + " for parameter " + std::to_string(i + 1) + " of " +
                         what + " which takes " + getTypeStringIA(param));
    fitted = false;
  }
  return fitted;
}

}  // namespace

std::string typeNameOrNull(const ZavuvivivuType* type) {
  return type == nullptr ? std::string("null type") : type->getFullName();
}

std::string getTypeStringIA(const ZavuvivivuType* type) {
  std::string text = typeNameOrNull(type);
  const char first = text.empty() ? '\0' : text[0];
  // Taken before the quotes are added, since a leading quote would otherwise hide the vowel and
  // turn "an" into "a".
  const bool vowel = first != '\0' && std::string("AEIOUaeiou").find(first) != std::string::npos;
  if (text.find(' ') != std::string::npos && text != "unknown type") text = "'" + text + "'";
  return (vowel ? "an " : "a ") + text;
}

ZavuvivivuType* useType(CheckSite& site, NamedObject* named, CheckSite::Node* node, bool nested) {
  if (engineLogEnabled(logging::LoggingService::DEBUG)) {
    engineLog(logging::LoggingService::DEBUG, "SemanticChecker::useType(%s)", named->getFullName().c_str());
  }
  auto* type = dynamic_cast<ZavuvivivuType*>(named);
  if (type == nullptr) {
    site.error(node, named->getFullName() + " is not a type");
    return errorType();
  }
  ZavuvivivuTypeDependent* owner = site.owner();
  // Compares the objects themselves, so only the owner's direct use as its own member is refused;
  // a nested use passes and goes on to register the dependency.
  if (!nested && owner != nullptr && named == owner && site.inMemberDeclaration()) {
    site.error(node, "Event type " + type->getFullName() + " cannot contain an instance of itself");
    return errorType();
  }
  // Reached only by accepted uses, so a refused one leaves no dependency behind. Without an owner
  // there is nobody to record, and the type is still returned.
  if (owner != nullptr) type->registerDependency(owner);
  return type;
}

ZavuvivivuRoutine* getConstructor(CheckSite& site, ZavuvivivuType* type, CheckSite::Node* node,
                                  const vqtl::Vector<ZavuvivivuType*>& argTypes) {
  // Called for its reports and the dependency it records; the result is ignored, so the
  // constructor lookup continues even after an error here.
  useType(site, type, node, false);
  if (ZavuvivivuRoutine* exact = type->getRoutine(kConstructor, argTypes)) return exact;
  if (type->getRoutine(kConstructor) == nullptr) {
    site.error(node, type->getFullName() + " does not have a constructor");
    return Compiler::errorAction;
  }
  // At this point the type has a constructor, but none with exactly these argument types. With a
  // single candidate the misfit can be explained position by position, or the call accepted
  // through `any`; with several there is no one signature to report against.
  ZavuvivivuRoutine* only = type->getUniqueRoutine(kConstructor);
  if (only == nullptr) {
    site.error(node, type->getFullName() + " does not have a constructor which matches those parameters");
    return Compiler::errorAction;
  }
  const bool fitted =
      checkSignature(site, only->getCallableType(), node, argTypes, " parameters to constructor of " + type->getFullName(),
                     getTypeStringIA(type) + " constructor");
  return fitted ? only : Compiler::errorAction;
}

void checkArguments(CheckSite& site, ZavuvivivuDynamicCallableType* callee, CheckSite::Node* node,
                    const vqtl::Vector<ZavuvivivuType*>& argTypes) {
  // The verdict is dropped: callers learn of a misfit only from the site's reports.
  checkSignature(site, callee, node, argTypes, " parameters passed in call", "a call");
}

ZavuvivivuMember* getMember(CheckSite& site, ZavuvivivuType* type, const std::string& name, CheckSite::Node* node,
                            bool target, bool fieldRequired) {
  // A container that already failed has nothing to look into and was
  // reported where it failed.
  if (type == nullptr) return Compiler::errorMember;
  if (ZavuvivivuMember* member = type->getMember(name)) {
    // Assignment is tested first, so a constant that is both a target and required to be a field
    // gets one report, not two. Returning the member anyway lets the caller go on with its real
    // type.
    if (member->isConstant && target) {
      site.error(node, "Illegal to assign to read-only value \"" + type->getFullName() + "." + member->name + "\"");
    } else if (member->isConstant && fieldRequired) {
      site.error(node, "\"" + type->getFullName() + "." + name + "\" is not a field");
    }
    return member;
  }
  // These branches only choose the wording; each ends in errorMember. The optional case names the
  // contained type, because its members are reachable only after unwrapping.
  if (type == ZavuvivivuType::dummyAnyListenerType) {
    site.error(node, "'any' listener supports only typeName and values as named parameters");
  } else if (auto* optional = dynamic_cast<ZavuvivivuOptionalType*>(type)) {
    site.error(node, type->getFullName() + " does not have a member \"" + name + "\". To access members of the contained \"" +
                         typeNameOrNull(optional->getElementType()) +
                         "\" use 'ifpresent <expr> as <varname> { ... }'.");
  } else {
    site.error(node, type->getFullName() + " does not have a member \"" + name + "\"");
  }
  return Compiler::errorMember;
}

void checkMemberIndexConformance(CheckSite& site, ZavuvivivuType* eventType, ZavuvivivuType* given,
                                 ZavuvivivuMember* field, CheckSite::Node* node) {
  // Stricter than a call: a field of type `any` accepts only a value whose type is `any` itself.
  // Both types may be null, which counts as equal, but field must not be.
  if (given == field->type) return;
  if (eventType == ZavuvivivuType::dummyAnyListenerType) {
    site.error(node, std::string("'any' listener named parameter '") + field->name + "' should be of type '" +
                         typeNameOrNull(field->type) + "'");
  } else {
    site.error(node, "Expected type '" + typeNameOrNull(field->type) + "' for event type '" +
                         typeNameOrNull(eventType) + "', field '" + field->name + "'");
  }
}

}  // namespace com::veloq::zavuvivivu
