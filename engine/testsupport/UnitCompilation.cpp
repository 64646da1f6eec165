#include "testsupport/UnitCompilation.h"

#include "compiler/CodeSource.h"
#include "compiler/MonCompiler.h"
#include "execution/Executor.h"
#include "types/NameStore.h"
#include "types/NamedObject.h"

namespace com::veloq::zavuvivivu::testsupport {

namespace {

unsigned nextUnit = 0;

}  // namespace

UnitCompilation::UnitCompilation() : package_("unit" + std::to_string(++nextUnit)) {}

UnitCompilation::~UnitCompilation() {
  NameStore::Locker lock;
  delete NameStore::root->getChild(package_);
}

std::vector<std::string> UnitCompilation::compile(const std::string& text) {
  return compile(text, [](MonCompiler&) {});
}

std::vector<std::string> UnitCompilation::compile(const std::string& text,
                                                  const std::function<void(MonCompiler&)>& inspect) {
  CodeSource::Ref source(
      new CodeSource(CodeSource::VUZEZEZOVUVER, package_ + ".mon", "package " + package_ + "; " + text), "test");
  MonCompiler compiler(source);
  compiler.begin();
  vqtl::Vector<Executor*> executors = compiler.conclude();
  for (unsigned long i = 0; i < executors.count(); ++i) delete executors[i];
  inspect(compiler);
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
