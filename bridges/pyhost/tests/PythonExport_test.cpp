/*
 * Checks native functions exported to Python by calling them from Python source in an embedded
 * interpreter. The suite's setup registers the test module before Python starts, and each test
 * then takes the lock of the interpreter it uses. Script text goes through one helper that
 * executes it and hands back a single value, which the test reads through the typed views. The
 * tests cover returned values, C++ and Python errors leaving native code, and a second interpreter
 * beside the main one.
 */
#include "pyhost/PythonExport.h"  // first: it includes Python.h

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "EmbeddedPython.h"
#include "pyhost/PythonManager.h"

namespace {

using py::object;

// A module of four functions, one per way out of native code.
class TestModule : public py::PythonExport<TestModule, 4> {
 public:
  // The name here, the one given to registerModule and the one the scripts import are the same
  // text.
  TestModule() : PythonExport("vqtestmodule") {
    defineMethod<&count>("count", "The number of arguments.");
    defineMethod<&fail>("fail", "Throws a C++ error.");
    defineMethod<&failOddly>("failOddly", "Throws something that is no exception.");
    defineMethod<&reraise>("reraise", "Calls its argument and lets its Python error through.");
  }

  static object count(py::tuple&& args) {
    // Returning the plong as a plain object loses nothing, since the views add no state.
    return py::plong("L", static_cast<long long>(py::fns::PyObject_Size(args.get())));
  }
  static object fail(py::tuple&&) { throw std::runtime_error("x"); }
  static object failOddly(py::tuple&&) { throw 42; }
  static object reraise(py::tuple&& args) {
    // The tuple is only borrowed here, while at(0) gives an owned element. A call without
    // arguments raises IndexError at this point.
    py::callable target(py::sequence(object::borrow(args.get())).at(0));
    // The callable rejects null arguments, so even an empty call passes a real tuple and
    // dictionary.
    return target(py::tuple(object::own(py::fns::PyTuple_Pack(0))), py::dict::make());
  }
};

// Runs `code` in a fresh namespace of the interpreter current on this thread
// and returns the value it leaves in `result`.
object run(const std::string& code) {
  py::dict globals = py::dict::make();
  py::pymodule builtins = py::pymodule::import("builtins");
  py::callable exec(builtins.getAttr("exec"));
  // Given only globals, exec uses them as locals too, so top-level assignments land in this
  // dictionary.
  exec(py::tuple(object::own(py::fns::PyTuple_Pack(2, py::string::fromText(code.c_str()).get(), globals.get()))),
       py::dict::make());
  // A script that sets no `result` ends in a KeyError, thrown as python_exception.
  return globals.getItem(py::string::fromText("result"));
}

class PythonExportTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Registration has to happen in this hook, because registerModule refuses once the manager is
    // initialized.
    py::testing::embeddedPython([](py::PythonManager& manager) { manager.registerModule<TestModule>("vqtestmodule"); });
  }
};

TEST_F(PythonExportTest, FunctionsAnswerAndHandFailuresBackToPython) {
  py::ScopedThreadState locked(py::PythonManager::defaultInterpreter);
  EXPECT_EQ(py::plong(run("import vqtestmodule\nresult = vqtestmodule.count(1, 2, 3)")).value(), 3);
  struct Case {
    const char* call;
    const char* expected;  // the error's class name and text
  } cases[] = {
      {"vqtestmodule.fail()", "pythoncxx.CppError: x"},
      {"vqtestmodule.failOddly()", "pythoncxx.CppError: An unknown exception occured during a native function"},
      // The Python error crosses native code unchanged.
      {"vqtestmodule.reraise(lambda: {}['k'])", "builtins.KeyError: 'k'"},
  };
  for (const Case& c : cases) {
    // For the first case the script catches the error and leaves "pythoncxx.CppError: x". A call
    // that raises nothing leaves "no error", which matches no case.
    std::string code = std::string("import vqtestmodule\ntry:\n  ") + c.call +
                       "\n  result = 'no error'\n"
                       "except Exception as e:\n  result = type(e).__module__ + '.' + type(e).__name__ + ': ' + str(e)\n";
    EXPECT_STREQ(py::string(run(code)).c_str(), c.expected) << c.call;
  }
  EXPECT_STREQ(py::string(run("import vqtestmodule\nresult = vqtestmodule.count.__doc__")).c_str(),
               "The number of arguments.");
}

TEST_F(PythonExportTest, ASecondInterpreterGetsItsOwnModuleWithIntactTexts) {
  {
    // The inner scope gives the lock back before createInterpreter, which takes it itself.
    py::ScopedThreadState locked(py::PythonManager::defaultInterpreter);
    (void)run("import vqtestmodule\nresult = None");
  }
  py::interpreter second = py::PythonManager::createInterpreter("");
  {
    // Objects of the second interpreter stay inside this scope, so they are released under its
    // lock before it ends.
    py::ScopedThreadState locked(second);
    object answer = run("import vqtestmodule\nresult = (vqtestmodule.count(1), vqtestmodule.fail.__doc__,"
                        " vqtestmodule.reraise.__name__)");
    py::sequence parts(std::move(answer));
    EXPECT_EQ(py::plong(parts.at(0)).value(), 1);
    EXPECT_STREQ(py::string(parts.at(1)).c_str(), "Throws a C++ error.");
    EXPECT_STREQ(py::string(parts.at(2)).c_str(), "reraise");
  }
  // The assignment calls end(), which must run without the lock.
  second = py::interpreter();  // ends the interpreter
  py::ScopedThreadState locked(py::PythonManager::defaultInterpreter);
  EXPECT_EQ(py::plong(run("import vqtestmodule\nresult = vqtestmodule.count()")).value(), 0);
}

}  // namespace
