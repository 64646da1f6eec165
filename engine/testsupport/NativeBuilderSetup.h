// testsupport::prepareNativeCodeOnce: the process prepared for native code
// as an engine with the compiled runtime is (LLVMBuilder::initialise), the
// first time a test program asks.
// testsupport::irText: the printed IR of a module or function, for tests
// that compare what was built; testsupport::callsOf: how often a function
// calls another by name, and the other facts of a function's IR tests
// check: its blocks' names, the functions it calls in order, invoke or call
// of a helper and the block its exception edge leads to.
//
// Thread safety: call from the test's main thread.
#ifndef VQENGINE_TESTSUPPORT_NATIVEBUILDERSETUP_H
#define VQENGINE_TESTSUPPORT_NATIVEBUILDERSETUP_H

#include <cstddef>
#include <string>
#include <vector>

namespace llvm {
class Function;
class Module;
}  // namespace llvm

namespace com::veloq::zavuvivivu::testsupport {

void prepareNativeCodeOnce();

std::string irText(const llvm::Module& module);
std::string irText(const llvm::Function& function);
// The lines of irText(function).
std::vector<std::string> irLines(const llvm::Function& function);
// How many of wanted are found in lines in that order, each within a line of
// its own after the line of the one before (wanted.size() when all are).
size_t foundInOrder(const std::vector<std::string>& lines, const std::vector<std::string>& wanted);
// The calls in f of the function called callee.
int callsOf(const llvm::Function& f, const std::string& callee);
// The calls of callee in f made as invokes (with an exception edge).
int invokesOf(const llvm::Function& f, const std::string& callee);
// The names of the blocks of f, in order.
std::vector<std::string> blockNames(const llvm::Function& f);
// The names of the functions f calls or invokes, in the order of its
// instructions (calls through a pointer left out).
std::vector<std::string> calleesOf(const llvm::Function& f);
// The block the exception edge of the first invoke of callee in f leads to;
// empty when f does not invoke callee.
std::string unwindBlockOf(const llvm::Function& f, const std::string& callee);
// The verifier's complaints about module; empty when it is sound.
std::string verifierComplaints(const llvm::Module& module);

}  // namespace com::veloq::zavuvivivu::testsupport

#endif
