// GrammarPrelude: what the generated ROZ lexer and parser see before their
// own declarations. The grammar's rule actions are C++ (the generated C files
// compile as C++), and reach the compiler only through ParserSupport.h.
//
// Deliberately no <cmath>/<math.h> here: the grammar has a rule named "log",
// which becomes a function of that name in the generated parser.
#ifndef VQENGINE_COMPILER_GRAMMAR_GRAMMARPRELUDE_H
#define VQENGINE_COMPILER_GRAMMAR_GRAMMARPRELUDE_H

#include "compiler/ParserSupport.h"
#include "vqcommon/vq_memory.h"  // vq_outOfMemory: a scope record that cannot be allocated

namespace com::veloq::zavuvivivu {
class CodeSource;
}

// --- declaration rules (10-unit.g): declared names and the code source's consent ---
#include <optional>  // a nesting level taken only for type arguments

#include "types/CodeSource.h"


#endif
