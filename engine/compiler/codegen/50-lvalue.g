// Places: `rvalue` reads a local, a monitor variable, a field of a value,
// an element of a sequence or dictionary or a constant, or binds an action
// of a value into a closure; `lvalue` describes an assignment target
// (PlaceCode.h). Element forms carry the line of their LBRACKET.
// Owner: places.
//
// What other fragments call (keep these signatures):
//   rvalue returns [CgValue value]
//   lvalue returns [pANTLR3_BASE_TREE first, ANTLR3_INT32 localIndex,
//                   CgStorer storer, cg::Code prefix, cg::Code store]
//     the caller emits prefix, the value's code, store, then has storer
//     store the value natively; localIndex is the target's slot when it is
//     a plain local and an `assignment` record is live, else -1.

rvalue returns [CgValue value]
  : ^(DOT e=expression name=IDENTIFIER)
    {
      CgSite site = cgSite(ctx);
      cg::readMember(site, cgMeta(ctx, $name), cgMeta(ctx, $e.first)->result.type, $e.value, cg::lineOf($name), $value);
    }
  | ^(n=CLOSUREDOT e=expression IDENTIFIER)
    {
      vqz::ASTNode* a = cgMeta(ctx, $n);
      $value = cg::closure(cgSite(ctx), a->result.type, a->index, $e.value, cg::lineOf($n));
    }
  | ^(n=LBRACKET c=expression k=expression)
    {
      $value = cg::readElement(cgSite(ctx), cgMeta(ctx, $c.first)->result.type, cgMeta(ctx, $k.first)->result.type,
                               $c.value, $k.value, cg::lineOf($n));
    }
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
  | ^(n=LBRACKET c=expression k=expression)
    {
      cg::elementTarget(cgSite(ctx), cgMeta(ctx, $c.first)->result.type, cgMeta(ctx, $k.first)->result.type, $c.value,
                        $k.value, cg::lineOf($n), $storer, $prefix, $store);
    }
  | DOT? name=IDENTIFIER
    {
      CgSite site = cgSite(ctx);
      cg::nameTarget(site, cgMeta(ctx, $name), cg::lineOf($name), $storer, $prefix, $store);
      if ($storer.type == CgStorer::localVariable && SCOPE_TOP(assignment) != NULL) $localIndex = $storer.index;
    }
  ;
