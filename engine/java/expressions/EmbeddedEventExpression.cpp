/*
 * Builds a listener expression in its constructor by running a local generator through parse,
 * keeps the coassignment types, and undoes the parse itself when construction fails.
 */
#include "java/expressions/EmbeddedEventExpression.h"

#include "types/CompilerException.h"
#include "execution/Context.h"
#include "java/expressions/EmbeddedEventExpressionGenerator.h"

namespace com::veloq::zavuvivivu {

EmbeddedEventExpression::EmbeddedEventExpression(const char* text, Triggerable* receiver) {
  triggerable = receiver;
  EmbeddedEventExpressionGenerator generator;
  try {
    parse(text, generator, *Context::getMainContext());
    // Each parameter in the text leaves one setter, so the count shows whether there were any.
    if (generator.setters.count() != 0) {
      throw CompilerException("Can't use PreparedEventExpression parameters in EventExpressions",
                              "IllegalArgumentException");
    }
  } catch (...) {
    // A failed construction tells nobody: the receiver is still making it.
    triggerable = nullptr;
    // The destructor of this class does not run when its constructor throws, so the names and the
    // tree are released here.
    releaseParsed();
    throw;
  }
  for (unsigned long i = 0; i < generator.coassignmentTypes.count(); ++i) {
    coassignmentTypes.add(generator.coassignmentTypes[i]);
  }
  generator.success();
}

EmbeddedEventExpression::~EmbeddedEventExpression() { releaseParsed(); }

}  // namespace com::veloq::zavuvivivu
