// Calls: `constructor`, `methodcall`, `selfcall`, `othercall`,
// `dynamiccall`, `defaultconstructor`, each returning [CgValue value], and
// their helpers `skipactionname` (the receiver) and `arglist` (the
// arguments, boxed where the parameter is `any`). Owner: calls.
//
// What other fragments call (keep these signatures):
//   arglist[const vqtl::Vector<vqz::ZavuvivivuType*>* paramTypes]
//     returns [cg::Code code, std::vector<CgNative> values]
//     paramTypes null (while backtracking) boxes nothing.
//   skipactionname returns [pANTLR3_BASE_TREE first, CgValue value]
//     first: the callee node, whose annotation tells whether the receiver
//     is a value (hasChildInstance).
// The code of each call is in CallCode.h.

// SELFCALL (with a result) or SELFVOIDCALL with the callee's index in its
// owner's constant table; a static callee ignores the receiver.
selfcall returns [CgValue value]
  : ^(n=SELF_CALL r=skipactionname a=arglist[BACKTRACKING == 0 ? &cgMeta(ctx, $n)->types : NULL])
    {
      CgSite site = cgSite(ctx);
      auto* callee = static_cast<vqz::ZavuvivivuAction*>(cgMeta(ctx, $n)->object);
      $value = cg::selfCall(site, callee, $r.value, $a.code, $a.values, cg::lineOf($n));
    }
  ;

// A constructor method: the type named first is walked for nothing.
constructor returns [CgValue value]
  : ^(n=CONSTRUCTOR expression a=arglist[BACKTRACKING == 0 ? &cgMeta(ctx, $n)->types : NULL])
    {
      vqz::ASTNode* m = cgMeta(ctx, $n);
      cg::ExpressionValue<VQ_CG_BUILDER> none;
      $value = cg::methodCall(cgSite(ctx), dynamic_cast<vqz::ZavuvivivuMethod*>(static_cast<vqz::ZavuvivivuRoutine*>(m->object)),
                              m->index, false, none, $a.code, $a.values, cg::lineOf($n));
    }
  ;

methodcall returns [CgValue value]
  : ^(n=METHOD_CALL r=skipactionname a=arglist[BACKTRACKING == 0 ? &cgMeta(ctx, $n)->types : NULL])
    {
      vqz::ASTNode* m = cgMeta(ctx, $n);
      $value = cg::methodCall(cgSite(ctx), dynamic_cast<vqz::ZavuvivivuMethod*>(static_cast<vqz::ZavuvivivuRoutine*>(m->object)),
                              m->index, cgMeta(ctx, $r.first)->result.hasChildInstance, $r.value, $a.code, $a.values,
                              cg::lineOf($n));
    }
  ;

othercall returns [CgValue value]
  : ^(n=OTHER_CALL r=skipactionname a=arglist[BACKTRACKING == 0 ? &cgMeta(ctx, $n)->types : NULL])
    {
      vqz::ASTNode* m = cgMeta(ctx, $n);
      $value = cg::otherCall(cgSite(ctx), dynamic_cast<vqz::ZavuvivivuAction*>(static_cast<vqz::ZavuvivivuRoutine*>(m->object)),
                             m->index, cgMeta(ctx, $r.first)->result.hasChildInstance, $r.value, $a.code, $a.values,
                             cg::lineOf($n));
    }
  ;

dynamiccall returns [CgValue value]
  : ^(n=DYNAMIC_CALL e=expression a=arglist[BACKTRACKING == 0 ? &cgMeta(ctx, $n)->types : NULL])
    {
      $value = cg::dynamicCall(cgSite(ctx), cgMeta(ctx, $e.first)->result.type, $e.value, $a.code, $a.values,
                               cg::lineOf($n));
    }
  ;

defaultconstructor returns [CgValue value]
  : ^(n='new' typedeclaration)
    {
      vqz::ASTNode* m = cgMeta(ctx, $n);
      $value = cg::defaultConstruction(cgSite(ctx), m->result.type, m->index, cg::lineOf($n));
    }
  ;

// The receiver of a call: the expression before the called name, self for
// an implicit receiver, nothing for a bare name.
skipactionname returns [pANTLR3_BASE_TREE first, CgValue value]
@init { $first = LT(1); }
  : ( DOT DOWN ) => ^(DOT e=expression IDENTIFIER) { $value = std::move($e.value); }
  | ( IDENTIFIER ) => IDENTIFIER
  | ( IMPLICITSELF ) => n=IMPLICITSELF
    {
      CgSite site = cgSite(ctx);
      cg::emitOpU16($value.code, vqz::OP_LLOAD, 0, cg::lineOf($n), "Too many local variables");
      $value.native = site.builder->loadLocal(site.native, 0);
    }
  | e=expression { $value = std::move($e.value); }
  ;

arglist[const vqtl::Vector<vqz::ZavuvivivuType*>* paramTypes] returns [cg::Code code, std::vector<CgNative> values]
@declarations { unsigned position = 0; }
  : ( e=expression
      {
        CgSite site = cgSite(ctx);
        cg::appendArgument(site, paramTypes, position++, cgMeta(ctx, $e.first)->result.type, $e.value, cg::lineOf($e.first),
                           $code, $values);
      }
    )*
  ;
