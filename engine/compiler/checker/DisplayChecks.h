// DisplayChecks: what the semantic checker's display rules do
// (42-displays.g): the type a sequence or dictionary display takes from the
// assignment whose whole right-hand side it is, or else from its first
// entry; the check of every later entry against it; the display's peer type
// and result on its node; the exact type of an any display's value.
//
// Thread safety: one walk on one thread (CheckerSupport.h).
#ifndef VQENGINE_COMPILER_CHECKER_DISPLAYCHECKS_H
#define VQENGINE_COMPILER_CHECKER_DISPLAYCHECKS_H

#include "compiler/checker/CheckerSupport.h"

namespace com::veloq::zavuvivivu::checker {

// The type a display starting now must have, or null: the target's
// sequence (dictionary) type, or the one inside the target's optional type,
// when the display is the whole value of the innermost assignment.
ZavuvivivuType* expectedDisplayType(Ctx* ctx, bool dictionary);
// One element of a sequence display of type (null: not yet known, the
// element's sequence type becomes it); the display's type after it.
ZavuvivivuType* sequenceElement(Ctx* ctx, ZavuvivivuType* type, Node first, ZavuvivivuType* element);
// One key and value of a dictionary display, likewise.
ZavuvivivuType* dictionaryEntry(Ctx* ctx, ZavuvivivuType* type, Node keyFirst, ZavuvivivuType* key, Node valueFirst,
                                ZavuvivivuType* value);
// The end of a display: a type still unknown is reported; the peer index
// and the result go on display. Gives type.
ZavuvivivuType* endDisplay(Ctx* ctx, Node display, ZavuvivivuType* type, bool dictionary);
// any(T, e): T must have instances and e be exactly of type T.
void anyDisplay(Ctx* ctx, Node typeFirst, ZavuvivivuType* named, Node valueFirst, const ExpressionResult& value);

}  // namespace com::veloq::zavuvivivu::checker

#endif
