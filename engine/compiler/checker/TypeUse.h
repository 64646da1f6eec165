// TypeUse: the checker's decisions about types met in a program: whether a
// named object may be used as a type here (and recording the use), which
// constructor a construction selects, whether a call's arguments fit the
// callee, which member a member access reaches, whether an event field is
// given a value of its own type, and how a type is named in messages.
//
// No conversion is ever implied: an argument, operand or field value fits a
// parameter or field of the very same type object, or a parameter of type
// `any` where said. Every misfit is reported through the site and answered
// with a placeholder (Compiler::errorType, errorAction, errorMember) so that
// checking goes on.
//
// Thread safety: used by one walk on one thread, under the name store's
// change locks that the compilation holds.
#ifndef VQENGINE_COMPILER_CHECKER_TYPEUSE_H
#define VQENGINE_COMPILER_CHECKER_TYPEUSE_H

#include <string>

#include "compiler/checker/CheckSite.h"
#include "vqtl/Vector.h"

namespace com::veloq::zavuvivivu {

class NamedObject;
class ZavuvivivuDynamicCallableType;
class ZavuvivivuMember;
class ZavuvivivuRoutine;
class ZavuvivivuType;

// named as a type, with the site's owner recorded as its dependant; nested
// is set where the type only appears inside another type or a signature (an
// event may hold a sequence of itself but not itself). Compiler::errorType
// after an error. named is never null.
ZavuvivivuType* useType(CheckSite& site, NamedObject* named, CheckSite::Node* node, bool nested);

// The "::init::" routine of type taking exactly argTypes (an `any`
// parameter takes only an `any` argument here); when the type has a single
// constructor, one whose `any` parameters take anything. Compiler::errorAction
// after an error.
ZavuvivivuRoutine* getConstructor(CheckSite& site, ZavuvivivuType* type, CheckSite::Node* node,
                                  const vqtl::Vector<ZavuvivivuType*>& argTypes);

// Reports a wrong argument count, else each argument that its parameter
// does not take.
void checkArguments(CheckSite& site, ZavuvivivuDynamicCallableType* callee, CheckSite::Node* node,
                    const vqtl::Vector<ZavuvivivuType*>& argTypes);

// The member of type called name (the text of node). A constant member is
// refused as an assignment target (target) or where a field is required
// (fieldRequired) and still returned; Compiler::errorMember when there is
// no such member (silently for a null type).
ZavuvivivuMember* getMember(CheckSite& site, ZavuvivivuType* type, const std::string& name, CheckSite::Node* node,
                            bool target, bool fieldRequired);

// Reports a value of type given for field of eventType when given is not
// the field's type.
void checkMemberIndexConformance(CheckSite& site, ZavuvivivuType* eventType, ZavuvivivuType* given,
                                 ZavuvivivuMember* field, CheckSite::Node* node);

// The type's full name with its indefinite article, quoted when it holds a
// blank: "an integer", "a sequence<string>", "an unknown type",
// "a 'null type'" (type null), "an 'action<integer> returns string'".
std::string getTypeStringIA(const ZavuvivivuType* type);

// The full name of type, "null type" when there is none.
std::string typeNameOrNull(const ZavuvivivuType* type);

}  // namespace com::veloq::zavuvivivu

#endif
