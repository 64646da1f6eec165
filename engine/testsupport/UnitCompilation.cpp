/*
 * Compiles test sources through MonCompiler and hands back the printed errors. The compile
 * overloads end in run, which puts the text in this object's package, calls begin and conclude,
 * and copies problems and warnings out before the compiler goes. The name store and the tree
 * walker table are shared, so declarations stay findable between calls until the destructor
 * deletes the package.
 */
#include "testsupport/UnitCompilation.h"

#include <optional>

#include "types/CodeSource.h"
#include "compiler/MonCompiler.h"
#include "compiler/TreeWalkers.h"
#include "execution/Executor.h"
#include "types/NameStore.h"
#include "types/NamedObject.h"

namespace com::veloq::zavuvivivu::testsupport {

namespace {

unsigned nextUnit = 0;

// While it lives, compilations generate no code.
class NoCodeGeneration {
 public:
  // Nulls the rule in the shared table, not in one compiler, so a compilation running at the same
  // time would generate no code either.
  NoCodeGeneration() : saved_(treeWalkers().rules.generateByteCode) { treeWalkers().rules.generateByteCode = nullptr; }
  ~NoCodeGeneration() { treeWalkers().rules.generateByteCode = saved_; }
  NoCodeGeneration(const NoCodeGeneration&) = delete;
  NoCodeGeneration& operator=(const NoCodeGeneration&) = delete;

 private:
  void (*saved_)(void*);
};

}  // namespace

UnitCompilation::UnitCompilation(Phases phases) : phases_(phases), package_("unit" + std::to_string(++nextUnit)) {}

UnitCompilation::~UnitCompilation() {
  NameStore::Locker lock;
  delete NameStore::root->getChild(package_);
}

std::vector<std::string> UnitCompilation::compile(const std::string& text) {
  return compile(text, std::function<void(MonCompiler&)>());
}

std::vector<std::string> UnitCompilation::compile(const std::string& text, std::vector<Executor*>& made) {
  return run(text, made, std::function<void(MonCompiler&)>());
}

std::vector<std::string> UnitCompilation::compile(const std::string& text,
                                                  const std::function<void(MonCompiler&)>& inspect) {
  std::vector<Executor*> executors;
  std::vector<std::string> errors = run(text, executors, inspect);
  // This overload hands no executors out, so the references gathered by run are dropped here,
  // after inspect has run.
  for (Executor* executor : executors) executor->decrExecRefCount();
  return errors;
}

std::vector<std::string> UnitCompilation::run(const std::string& text, std::vector<Executor*>& made,
                                              const std::function<void(MonCompiler&)>& inspect) {
  CodeSource::Ref source(
      new CodeSource(CodeSource::VUZEZEZOVUVER, package_ + ".mon", "package " + package_ + "; " + text), "test");
  MonCompiler compiler(source);
  std::optional<NoCodeGeneration> checkOnly;
  if (phases_ == Phases::check) checkOnly.emplace();
  compiler.begin();
  vqtl::Vector<Executor*> executors = compiler.conclude();
  for (unsigned long i = 0; i < executors.count(); ++i) made.push_back(executors[i]);
  // Runs before the members below are refilled, so inside inspect problems() and warnings() still
  // give the previous compilation's.
  if (inspect) inspect(compiler);
  vqtl::Vector<std::string> warnings;
  vqtl::Vector<std::string> errors;
  compiler.reportProblems(warnings, errors);
  problems_.clear();
  for (unsigned long i = 0; i < compiler.getProblems().count(); ++i) problems_.push_back(compiler.getProblems()[i]);
  warnings_.clear();
  for (unsigned long i = 0; i < warnings.count(); ++i) warnings_.push_back(warnings[i]);
  std::vector<std::string> out;
  for (unsigned long i = 0; i < errors.count(); ++i) out.push_back(errors[i]);
  return out;
}

NamedObject* UnitCompilation::find(const std::string& name) const {
  NameStore::Locker lock;
  return NameStore::lookupLocked((package_ + "." + name).c_str(), true);
}

}  // namespace com::veloq::zavuvivivu::testsupport
