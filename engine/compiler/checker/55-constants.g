// Constant expressions and literals. Owner: the expression checks.
//
// What the rest of the checker calls (keep these signatures):
//   constantExpression returns [vqz::ExpressionResult r]
//     a literal or a minus sign before a number literal (constants,
//     annotation arguments, the constant alternative of `expression`)
//   literal returns [vqz::ExpressionResult r]
//
// The frame's minimal form: the literal's type as a value, no conversion.
constantExpression returns [vqz::ExpressionResult r]
  : l=literal { $r = $l.r; }
  | ^(UNARY_MINUS ( DECIMAL { $r = vqz::ExpressionResult(vqz::ZavuvivivuType::decimalType, true); }
                  | FLOAT { $r = vqz::ExpressionResult(vqz::ZavuvivivuType::floatType, true); }
                  | INTEGER { $r = vqz::ExpressionResult(vqz::ZavuvivivuType::integerType, true); }
                  ) )
  ;

literal returns [vqz::ExpressionResult r]
  : DECIMAL { $r = vqz::ExpressionResult(vqz::ZavuvivivuType::decimalType, true); }
  | FLOAT { $r = vqz::ExpressionResult(vqz::ZavuvivivuType::floatType, true); }
  | INTEGER { $r = vqz::ExpressionResult(vqz::ZavuvivivuType::integerType, true); }
  | STRING { $r = vqz::ExpressionResult(vqz::ZavuvivivuType::stringType, true); }
  | 'true' { $r = vqz::ExpressionResult(vqz::ZavuvivivuType::boolType, true); }
  | 'false' { $r = vqz::ExpressionResult(vqz::ZavuvivivuType::boolType, true); }
  ;
