// Sequence, dictionary and any literals: `sequenceDisplay`,
// `dictionaryDisplay`, `keyItem`, `anyDisplay`, each display returning
// [CgValue value]. Owner: compound statements (declarations and literals).
//
// A literal builds its value when it runs: DEFCONS of its type, then per
// element DUP, the element's code (boxed when it goes into an `any` slot)
// and SAPPEND, or for an entry DSTORECHECKDUPKEY, which raises for a key
// already present. Every item carries the display node's line.
//
//   keyItem returns [CgValue key, CgValue item, vqz::ZavuvivivuType* keyType,
//                    vqz::ZavuvivivuType* itemType]

sequenceDisplay returns [CgValue value]
@declarations {
  vqz::ZavuvivivuType* type = NULL;
  vqz::ZavuvivivuType* elementType = NULL;
  int line = -1;
}
  : ^(n=SEQUENCE_DISPLAY
      {
        CgSite site = cgSite(ctx);
        vqz::ASTNode* a = cgMeta(ctx, $n);
        line = cg::lineOf($n);
        type = a->result.type;
        auto* sequence = dynamic_cast<vqz::ZavuvivivuSequenceType*>(type);
        elementType = sequence != NULL ? sequence->getElementType() : NULL;
        cg::emitOpU16($value.code, vqz::OP_DEFCONS, static_cast<int>(a->index), line, "Too many default constructors");
        $value.native = site.builder->defaultConstructor(site.first(), type);
      }
      ( e=expression
        {
          CgSite site = cgSite(ctx);
          cg::emitOp($value.code, vqz::OP_DUP, line);
          cg::boxInto(site, elementType, cgMeta(ctx, $e.first)->result.type, $e.value, line);
          $value.code.append($e.value.code);
          cg::emitOp($value.code, vqz::OP_SAPPEND, line);
          site.builder->sequenceAppend(type, site.first(), $value.native, $e.value.native);
        }
      )*
    )
  ;

dictionaryDisplay returns [CgValue value]
@declarations {
  vqz::ZavuvivivuType* type = NULL;
  vqz::ZavuvivivuType* keyType = NULL;
  vqz::ZavuvivivuType* itemType = NULL;
  int line = -1;
}
  : ^(n=DICTIONARY_DISPLAY
      {
        CgSite site = cgSite(ctx);
        vqz::ASTNode* a = cgMeta(ctx, $n);
        line = cg::lineOf($n);
        type = a->result.type;
        auto* dictionary = dynamic_cast<vqz::ZavuvivivuDictionaryType*>(type);
        keyType = dictionary != NULL ? dictionary->getKeyType() : NULL;
        itemType = dictionary != NULL ? dictionary->getValueType() : NULL;
        cg::emitOpU16($value.code, vqz::OP_DEFCONS, static_cast<int>(a->index), line, "Too many default constructors");
        $value.native = site.builder->defaultConstructor(site.first(), type);
      }
      ( k=keyItem
        {
          CgSite site = cgSite(ctx);
          cg::emitOp($value.code, vqz::OP_DUP, line);
          cg::boxInto(site, keyType, $k.keyType, $k.key, line);
          $value.code.append($k.key.code);
          cg::boxInto(site, itemType, $k.itemType, $k.item, line);
          $value.code.append($k.item.code);
          cg::emitOp($value.code, vqz::OP_DSTORECHECKDUPKEY, line);
          site.builder->dictionaryStoreCheckDupKey(type, site.first(), $value.native, $k.key.native, $k.item.native,
                                                   site.action, line, site.exceptionBlock, site.exceptionValue);
        }
      )*
    )
  ;

keyItem returns [CgValue key, CgValue item, vqz::ZavuvivivuType* keyType, vqz::ZavuvivivuType* itemType]
@init {
  $keyType = NULL;
  $itemType = NULL;
}
  : ^(COLON k=expression v=expression)
    {
      $key = std::move($k.value);
      $item = std::move($v.value);
      $keyType = cgMeta(ctx, $k.first)->result.type;
      $itemType = cgMeta(ctx, $v.first)->result.type;
    }
  ;

// A typed any is its value, boxed when primitive; the empty any is 0.
anyDisplay returns [CgValue value]
  : ^(n='any' typedeclaration e=expression)
    {
      $value = std::move($e.value);
      cg::boxPrimitive(cgSite(ctx), cgMeta(ctx, $e.first)->result.type, $value, cg::lineOf($n));
    }
  | ^(n='any' LPAREN)
    {
      CgSite site = cgSite(ctx);
      cg::emitOp($value.code, vqz::OP_ICONST0, cg::lineOf($n));
      $value.native = site.builder->castFromZavuvivivuValue(vqz::ZavuvivivuType::anyType, site.builder->getInt64(0));
    }
  ;
