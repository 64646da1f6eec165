// Expressions: `expression` chooses the rule of each subtree by its root
// node and returns its code and native value. Owner: expressions. The
// alternatives hand the subtree to the rules of other fragments:
// `operatorExpression` (42-operators.g), the calls (45-calls.g), `rvalue`
// (50-lvalue.g), the literals and type names (55-constants.g), the displays
// (38-displays.g), `on` (35-listeners.g) and the stream rules
// (80-streams.g). `self` (a member of the enclosing event named alone) and
// `currentTime` live here.
//
// What other fragments call (keep these signatures):
//   expression returns [pANTLR3_BASE_TREE first, CgValue value]
//     first: the subtree's root, whose annotation holds the expression's
//     type; value: code pushing the value, and its native value (empty for
//     a type named as an expression).
// Counts one level of expression nesting per call.

expression returns [pANTLR3_BASE_TREE first, CgValue value]
@declarations { cg::NestingGuard nesting(cgExpressionDepth(ctx), LT(1), "expressions"); }
@init { $first = LT(1); }
  : ( constantExpression ) => k=constantExpression { $value = std::move($k.value); }
  | o=operatorExpression { $value = std::move($o.value); }
  | r=rvalue { $value = std::move($r.value); }
  | s=self { $value = std::move($s.value); }
  | t=currentTime { $value = std::move($t.value); }
  | c1=constructor { $value = std::move($c1.value); }
  | c2=methodcall { $value = std::move($c2.value); }
  | c3=selfcall { $value = std::move($c3.value); }
  | c4=othercall { $value = std::move($c4.value); }
  | c5=dynamiccall { $value = std::move($c5.value); }
  | c6=defaultconstructor { $value = std::move($c6.value); }
  | ( 'any' DOWN ) => d1=anyDisplay { $value = std::move($d1.value); }
  | builtintypeliteral
  | d2=sequenceDisplay { $value = std::move($d2.value); }
  | d3=dictionaryDisplay { $value = std::move($d3.value); }
  | l=on { $value = std::move($l.value); }
  | q1=streamQuery { $value = std::move($q1.value); }
  | q2=streamListener { $value = std::move($q2.value); }
  | q3=eventExprToStream { $value = std::move($q3.value); }
  | q4=groupKey { $value = std::move($q4.value); }
  | q5=aggregatecall { $value = std::move($q5.value); }
  ;

// A member of the enclosing event named without a receiver: self's field
// (LLOAD 0, OLOAD), or the constant; IMPLICITSELF_CLOSURE, an action of
// the event as a value, binds self (LLOAD 0, CREATECLOSURE).
self returns [CgValue value]
  : n=IMPLICITSELF
    {
      CgSite site = cgSite(ctx);
      vqz::ASTNode* a = cgMeta(ctx, $n);
      const int line = cg::lineOf($n);
      if (a->result.isConstant()) {
        cg::loadConstant(site, site.owner, site.owner, a->result, $value, line);
      } else {
        cg::emitOpU16($value.code, vqz::OP_LLOAD, 0, line, "Too many local variables");
        cg::emitOpU16($value.code, vqz::OP_OLOAD, static_cast<int>(a->index), line, "Too many fields in event");
        CgNative self = site.builder->loadLocal(site.native, 0);
        $value.native = site.builder->eventLoad(dynamic_cast<vqz::ZavuvivivuType*>(site.owner), self, a->index);
      }
    }
  | n=IMPLICITSELF_CLOSURE
    {
      CgSite site = cgSite(ctx);
      vqz::ASTNode* a = cgMeta(ctx, $n);
      const int line = cg::lineOf($n);
      cg::ExpressionValue<VQ_CG_BUILDER> self;
      cg::emitOpU16(self.code, vqz::OP_LLOAD, 0, line, "Too many local variables");
      self.native = site.builder->loadLocal(site.native, 0);
      $value = cg::closure(site, a->result.type, a->index, self, line);
    }
  ;

currentTime returns [CgValue value]
  : n='currentTime'
    {
      cg::emitOp($value.code, vqz::OP_CURRENTTIME, cg::lineOf($n));
      CgSite site = cgSite(ctx);
      $value.native = site.builder->getCurrentTime(site.first());
    }
  ;
