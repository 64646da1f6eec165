// Places: `rvalue` reads a local, a monitor variable, a field of a value
// or a constant; `lvalue` describes an assignment target (PlaceCode.h).
// Owner: places.
//
// What other fragments call (keep these signatures):
//   rvalue returns [CgValue value]
//   lvalue returns [pANTLR3_BASE_TREE first, ANTLR3_INT32 localIndex,
//                   CgStorer storer, cg::Code prefix, cg::Code store]
//     the caller emits prefix, the value's code, store, then has storer
//     store the value natively; localIndex is the target's slot when it is
//     a plain local and an `assignment` record is live, else -1.
//
// Built: plain names and members of values. Not built yet (they raise
// cg::unsupported): elements of sequences and dictionaries, closures.

rvalue returns [CgValue value]
  : ^(DOT e=expression name=IDENTIFIER)
    {
      CgSite site = cgSite(ctx);
      cg::readMember(site, cgMeta(ctx, $name), cgMeta(ctx, $e.first)->result.type, $e.value, cg::lineOf($name), $value);
    }
  | n=CLOSUREDOT { cgSkipChildren(ctx) }? { cg::unsupported($n, "actions of values used as values"); }
  | n=LBRACKET { cgSkipChildren(ctx) }? { cg::unsupported($n, "reading elements of sequences and dictionaries"); }
  | DOT? name=IDENTIFIER
    {
      CgSite site = cgSite(ctx);
      cg::readName(site, cgMeta(ctx, $name), cg::lineOf($name), $value);
    }
  ;

lvalue returns [pANTLR3_BASE_TREE first, ANTLR3_INT32 localIndex, CgStorer storer, cg::Code prefix, cg::Code store]
@init {
  $first = LT(1);
  $localIndex = -1;
}
  : DOT? ^(DOT e=expression name=IDENTIFIER)
    {
      CgSite site = cgSite(ctx);
      vqz::ASTNode* a = cgMeta(ctx, $name);
      $prefix = std::move($e.value.code);
      cg::emitOpU16($store, vqz::OP_OSTORE, static_cast<int>(a->index), cg::lineOf($name), "Too many fields in event");
      $storer = CgStorer(CgStorer::eventField, cgMeta(ctx, $e.first)->result.type, $e.value.native, a->index);
    }
  | n=LBRACKET { cgSkipChildren(ctx) }? { cg::unsupported($n, "assigning elements of sequences and dictionaries"); }
  | DOT? name=IDENTIFIER
    {
      CgSite site = cgSite(ctx);
      cg::nameTarget(site, cgMeta(ctx, $name), cg::lineOf($name), $storer, $prefix, $store);
      if ($storer.type == CgStorer::localVariable && SCOPE_TOP(assignment) != NULL) $localIndex = $storer.index;
    }
  ;
