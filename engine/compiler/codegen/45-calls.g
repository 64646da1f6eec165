// Calls: `constructor`, `methodcall`, `selfcall`, `othercall`,
// `dynamiccall`, `defaultconstructor`, each returning [CgValue value], and
// their helpers `skipactionname` (the receiver) and `arglist` (the
// arguments, boxed where the parameter is `any`). Owner: calls.
//
// What other fragments call (keep these signatures):
//   arglist[const vqtl::Vector<vqz::ZavuvivivuType*>* paramTypes]
//     returns [cg::Code code, std::vector<CgNative> values]
//     paramTypes null (while backtracking) boxes nothing.
//   skipactionname returns [CgValue value]
//
// Built: `selfcall` (an action of the type being compiled), `arglist`,
// `skipactionname`. The other calls walk their subtree and raise
// cg::unsupported naming the call.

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

constructor returns [CgValue value]
  : n=CONSTRUCTOR { cgSkipChildren(ctx) }? { cg::unsupported($n, "constructor calls"); }
  ;

methodcall returns [CgValue value]
  : n=METHOD_CALL { cgSkipChildren(ctx) }? { cg::unsupported($n, "method calls"); }
  ;

othercall returns [CgValue value]
  : n=OTHER_CALL { cgSkipChildren(ctx) }? { cg::unsupported($n, "calls of actions of other types"); }
  ;

dynamiccall returns [CgValue value]
  : n=DYNAMIC_CALL { cgSkipChildren(ctx) }? { cg::unsupported($n, "calls through action values"); }
  ;

defaultconstructor returns [CgValue value]
  : n='new' { cgSkipChildren(ctx) }? { cg::unsupported($n, "new"); }
  ;

// The receiver of a call: the expression before the called name, self for
// an implicit receiver, nothing for a bare name.
skipactionname returns [CgValue value]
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
