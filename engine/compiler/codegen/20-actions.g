// Action prototypes and bodies: `actionPrototype` makes an action's native
// function, so that calls can name it before its body is compiled;
// `actionBody` compiles the body into the action's code, then builds the
// action's generic variant (ActionCode.h). Owner: declarations.

actionPrototype
@declarations { pANTLR3_BASE_TREE root = NULL; }
@init { root = LT(1); }
  : ^(ACTION_PROTOTYPE 'static'? IDENTIFIER
      ( ^(ACTION_PARAMS ( ^(IDENTIFIER typedeclaration) )*) )?
      ( ^(ACTION_RETURN typedeclaration) )?
      annotation*
    )
    {
      auto* action = static_cast<vqz::ZavuvivivuAction*>(cgMeta(ctx, root)->object);
      if (action != NULL) $TopLevelScope::builder->createAction(action);
    }
  ;

// The body of the action annotated on ACTION_BODY; the generic variant is
// annotated on the name, with its counter slot.
actionBody
scope { vqz::ZavuvivivuAction* action; }
scope AnonNaming, ActionScope, TryBlockScope;
@declarations { pANTLR3_BASE_TREE root = NULL; }
@init {
  root = LT(1);
  $AnonNaming::counter = 1;
  $ActionScope::action = NULL;
  $ActionScope::llvmAction = NULL;
  $TryBlockScope::exceptionBlock = VQ_CG_BUILDER::BasicBlock();
  $TryBlockScope::exceptionValue = VQ_CG_BUILDER::Value();
  $actionBody::action = NULL;
}
  : ^(ACTION_BODY name=IDENTIFIER
      {
        $ActionScope::action = static_cast<vqz::ZavuvivivuAction*>(cgMeta(ctx, root)->object);
        $actionBody::action = $ActionScope::action;
        $ActionScope::llvmAction = $TopLevelScope::builder->getAction($ActionScope::action);
        $TopLevelScope::builder->start($ActionScope::llvmAction, cg::lineOf($name));
      }
      b=block
    )
    {
      const int line = cg::lineOf(root);
      CgSite site = cgSite(ctx);
      cg::finishActionBody(site, $b.code, line);
      vqz::ASTNode* variant = cgMeta(ctx, $name);
      auto* generic = static_cast<vqz::ZavuvivivuAction*>(variant->object);
      if (generic != NULL) {
        $ActionScope::action = generic;
        $ActionScope::llvmAction = $TopLevelScope::builder->createAction(generic);
        $TopLevelScope::builder->start($ActionScope::llvmAction, line);
        site = cgSite(ctx);
        cg::buildGenericVariant(site, $actionBody::action, variant->index, line);
      }
    }
  ;
