// testsupport::UnitCompilation: whole ROZ sources compiled the way an
// injection compiles them (MonCompiler), each in a package of this object's
// own. Made for checking (the default), a compilation stops before code
// generation, so what the checker accepts does not depend on what the code
// generator can compile yet; made with Phases::all it generates code too.
// Each package is its own, so that what one test declares never meets another's. The package
// and everything the compilations declared in it are deleted with the
// object; the monitors' executors are dropped unrun, or handed to the
// caller, who runs or drops them.
//
//   UnitCompilation unit;
//   EXPECT_EQ(Messages{}, unit.compile("monitor M { action onload() {} }"));
//   auto* m = dynamic_cast<Monitor*>(unit.find("M"));
//
// The package declaration is put on the source's first line, so problems
// keep the lines of the text given.
//
// Thread safety: one thread.
#ifndef VQENGINE_TESTSUPPORT_UNITCOMPILATION_H
#define VQENGINE_TESTSUPPORT_UNITCOMPILATION_H

#include <functional>
#include <string>
#include <vector>

#include "compiler/Compiler.h"

namespace com::veloq::zavuvivivu {
class Executor;
class MonCompiler;
}  // namespace com::veloq::zavuvivivu

namespace com::veloq::zavuvivivu::testsupport {

class UnitCompilation {
 public:
  enum class Phases { check, all };

  explicit UnitCompilation(Phases phases = Phases::check);
  ~UnitCompilation();
  UnitCompilation(const UnitCompilation&) = delete;
  UnitCompilation& operator=(const UnitCompilation&) = delete;

  // The errors of compiling text, printed ("Error on line 2: ..."), in
  // order of position.
  std::vector<std::string> compile(const std::string& text);
  // The same, appending the jobs that start the new monitors' first
  // instances (one per monitor) to executors.
  std::vector<std::string> compile(const std::string& text, std::vector<Executor*>& executors);
  // As compile; inspect sees the compilation after its last phase, while
  // its tree and the tree's annotations still live.
  std::vector<std::string> compile(const std::string& text, const std::function<void(MonCompiler&)>& inspect);
  // The warnings of the last compilation, printed.
  const std::vector<std::string>& warnings() const { return warnings_; }
  // Every problem of the last compilation, in order of position (columns
  // of the first line count the package declaration put before the text).
  const std::vector<Compiler::Problem>& problems() const { return problems_; }
  // The package's name ("unitN").
  const std::string& package() const { return package_; }
  // What the package holds under name (dots allowed), or null.
  NamedObject* find(const std::string& name) const;

 private:
  std::vector<std::string> run(const std::string& text, std::vector<Executor*>& made,
                               const std::function<void(MonCompiler&)>& inspect);

  Phases phases_;
  std::string package_;
  std::vector<std::string> warnings_;
  std::vector<Compiler::Problem> problems_;
};

}  // namespace com::veloq::zavuvivivu::testsupport

#endif
