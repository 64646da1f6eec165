// Displays: sequence and dictionary displays, typed by the assignment whose
// whole right-hand side they are or else by their first entry, and the any
// display. The C++ is in DisplayChecks.cpp.
//
// What the rest of the checker calls (keep these signatures):
//   sequenceDisplay returns [vqz::ZavuvivivuType* type]
//   dictionaryDisplay returns [vqz::ZavuvivivuType* type]
//     the display's type, null when none was found (after the error);
//     `expression` makes an instance of it its result
//   anyDisplay: no arguments, no result (`expression` gives an instance of
//     any)

sequenceDisplay returns [vqz::ZavuvivivuType* type]
@declarations { pANTLR3_BASE_TREE display = NULL; }
@init {
  $type = NULL;
  display = LT(1);
  if (BACKTRACKING == 0) $type = chk::expectedDisplayType(ctx, false);
}
  : ^(SEQUENCE_DISPLAY
      ( e=instanceExpression { if (BACKTRACKING == 0) $type = chk::sequenceElement(ctx, $type, $e.first, $e.type); } )*
    )
    { if (BACKTRACKING == 0) $type = chk::endDisplay(ctx, display, $type, false); }
  ;

dictionaryDisplay returns [vqz::ZavuvivivuType* type]
@declarations { pANTLR3_BASE_TREE display = NULL; }
@init {
  $type = NULL;
  display = LT(1);
  if (BACKTRACKING == 0) $type = chk::expectedDisplayType(ctx, true);
}
  : ^(DICTIONARY_DISPLAY
      ( ^(COLON k=instanceExpression v=instanceExpression)
        { if (BACKTRACKING == 0) $type = chk::dictionaryEntry(ctx, $type, $k.first, $k.type, $v.first, $v.type); }
      )*
    )
    { if (BACKTRACKING == 0) $type = chk::endDisplay(ctx, display, $type, true); }
  ;

anyDisplay
@declarations { pANTLR3_BASE_TREE valueFirst = NULL; }
  : ^('any' LPAREN)
  | ^('any' t=typedeclaration[false] { valueFirst = LT(1); } e=expression)
    { if (BACKTRACKING == 0) chk::anyDisplay(ctx, $t.first, $t.type, valueFirst, $e.r); }
  ;
