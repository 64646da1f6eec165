// TemplateChecks: what the semantic checker's event-template rules do at
// each node, in C++ beside the rules: the template's type and its field
// constraints taken as a whole (TemplateCheck), each constraint's own
// checks against its field, and the coassignment of a matched event to a
// variable.
//
// A template on `any` is checked against the any-listener type, whose two
// fields (typeName, values) are its only named parameters; its result is
// the `any` type.
//
// Every routine reports through the walk's error suppression and returns
// what checking goes on with (the error type or member when nothing better
// is known).
//
// Thread safety: one walk on one thread (CheckerSupport.h).
#ifndef VQENGINE_COMPILER_CHECKER_TEMPLATECHECKS_H
#define VQENGINE_COMPILER_CHECKER_TEMPLATECHECKS_H

#include <cstdint>
#include <string>

#include "compiler/checker/CheckerSupport.h"
#include "vqtl/BitSet.h"

namespace com::veloq::zavuvivivu::checker {

// One template, from its type name to its end: begin, then for each
// constraint next (before the constraint's own check) and constraint
// (after it), then end.
class TemplateCheck {
 public:
  // Resolves the type that the type name named (named) for the
  // EVENTTEMPLATE node templateNode; typeName is the name's first node.
  void begin(Ctx* ctx, Node templateNode, Node typeName, NamedObject* named);
  // The type the constraints are checked against (null before begin).
  ZavuvivivuType* constrainedType() const { return constrained_; }
  // The position handed to the next constraint, after the check that the
  // template has a field left for it.
  int32_t next();
  int32_t position() const { return position_; }
  // What the constraint rooted at node reported; its field index goes on
  // node.
  void constraint(Node node, ZavuvivivuType* valueType, bool named, bool equality, int32_t fieldIndex);
  // The checks of the whole template; the template's type.
  ZavuvivivuType* end();

 private:
  std::string typeName() const;

  Ctx* ctx_ = nullptr;
  Node node_ = nullptr;
  ZavuvivivuType* type_ = nullptr;         // the result: event type, `any` or the error type
  ZavuvivivuType* constrained_ = nullptr;  // the fields' type: type_, or the any-listener type
  bool any_ = false;
  int32_t fieldCount_ = 0;
  int32_t position_ = 0;
  int32_t lastPositional_ = -1;
  std::string lastNamed_;
  bool previousNamed_ = true;
  vqtl::BitSet constrainedFields_;
  int32_t constraints_ = 0;
  int32_t lastField_ = -1;
};

// --- one field constraint (op: the constraint's root) ---

// The field of type called as the text of name; the error member (index
// -1) after reporting.
ZavuvivivuMember* templateField(Ctx* ctx, ZavuvivivuType* type, Node name);
// A named equality: the field must be indexable (not asked of `any`
// templates) and take the value's type.
void namedEqualityCheck(Ctx* ctx, Node op, ZavuvivivuType* type, ZavuvivivuMember* field, ZavuvivivuType* value);
// A relational constraint: ordered is the value's type (positional) or the
// field's (named).
void orderingCheck(Ctx* ctx, Node op, ZavuvivivuType* ordered);
// A named relational constraint or range: the value must be of the field's
// type.
void conformanceCheck(Ctx* ctx, Node op, ZavuvivivuType* type, ZavuvivivuMember* field, ZavuvivivuType* value);
// A range: bounded is the type that must be a number or string (the lower
// bound's, or the named field's); both bounds of one type.
void rangeCheck(Ctx* ctx, Node op, ZavuvivivuType* bounded, ZavuvivivuType* low, ZavuvivivuType* high);

// --- coassignment ---

// The coassignment at op ('as' or ':') of a template of type matched to
// the variable named by name; adds to coassigned the local it makes
// readable when the listener fires.
void coassign(Ctx* ctx, Node op, ZavuvivivuType* type, Node name, vqtl::BitSet& coassigned);

}  // namespace com::veloq::zavuvivivu::checker

#endif
