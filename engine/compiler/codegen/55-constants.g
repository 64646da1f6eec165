// Literals and type names: `constantExpression` (its value, through the
// type's constant table, or nothing inside a constant definition or an
// annotation, whose values the checker made), `builtintypeliteral`,
// `primitivetypeliteral`. Owner: expressions.
//
// What other fragments call (keep these signatures):
//   constantExpression returns [CgValue value]
//   builtintypeliteral, primitivetypeliteral: no result.

constantExpression returns [CgValue value]
@declarations { pANTLR3_BASE_TREE root = NULL; }
@init { root = LT(1); }
  : n='false'
    {
      cg::emitOp($value.code, vqz::OP_ICONST0, cg::lineOf($n));
      $value.native = cgSite(ctx).builder->getBool(false);
    }
  | n='true'
    {
      cg::emitOp($value.code, vqz::OP_BCONSTTRUE, cg::lineOf($n));
      $value.native = cgSite(ctx).builder->getBool(true);
    }
  | ( ^(UNARY_MINUS ( INTEGER | FLOAT | DECIMAL )) | STRING | INTEGER | FLOAT | DECIMAL )
    {
      if (SCOPE_TOP(constantDefinition) == NULL && SCOPE_TOP(annotation) == NULL) {
        CgSite site = cgSite(ctx);
        vqz::ASTNode* a = cgMeta(ctx, root);
        if (!a->result.isConstant()) cg::unsupported(root, "literals outside a type");
        cg::loadConstant(site, site.owner, site.owner, a->result, $value, cg::lineOf(root));
      }
    }
  ;

// A type named as an expression: no code.
builtintypeliteral
  : primitivetypeliteral
  | 'any'
  | sequencetype
  | optionaltype
  | dictionarytype
  | actiontype
  | streamtype
  ;

primitivetypeliteral
  : 'decimal' | 'float' | 'integer' | 'string' | 'boolean'
  ;
