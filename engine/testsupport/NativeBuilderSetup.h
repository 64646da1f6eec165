// testsupport::prepareNativeCodeOnce: the process prepared for native code
// as an engine with the compiled runtime is (LLVMBuilder::initialise), the
// first time a test program asks.
// testsupport::irText: the printed IR of a module or function, for tests
// that compare what was built; testsupport::callsOf: how often a function
// calls another by name.
//
// Thread safety: call from the test's main thread.
#ifndef VQENGINE_TESTSUPPORT_NATIVEBUILDERSETUP_H
#define VQENGINE_TESTSUPPORT_NATIVEBUILDERSETUP_H

#include <string>

namespace llvm {
class Function;
class Module;
}  // namespace llvm

namespace com::veloq::zavuvivivu::testsupport {

void prepareNativeCodeOnce();

std::string irText(const llvm::Module& module);
std::string irText(const llvm::Function& function);
// The calls in f of the function called callee.
int callsOf(const llvm::Function& f, const std::string& callee);
// The verifier's complaints about module; empty when it is sound.
std::string verifierComplaints(const llvm::Module& module);

}  // namespace com::veloq::zavuvivivu::testsupport

#endif
