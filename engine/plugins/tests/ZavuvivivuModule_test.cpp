#include "plugins/ZavuvivivuModule.h"  // first: it includes Python.h

#include <gtest/gtest.h>

#include <string>

#include "pyhost/tests/EmbeddedPython.h"
#include "runtime/EngineLogger.h"
#include "testsupport/RecordingTree.h"

namespace com::veloq::zavuvivivu {
namespace {

using py::object;

// The module's functions called from Python, logging into a recording tree
// that lets every level through.
class ZavuvivivuModuleTest : public testing::Test {
 protected:
  ZavuvivivuModuleTest() {
    py::testing::embeddedPython();
    recording_.tree.setThreshold(logging::LoggingService::TRACE);
    saved_ = logger;
    logger = &recording_.tree;
  }
  ~ZavuvivivuModuleTest() override { logger = saved_; }

  // Calls zavuvivivu_internal.<function>(*arguments) from Python code and
  // returns the text of what it raised, or "" when it returned None.
  std::string call(const std::string& function, const std::string& arguments) {
    py::ScopedThreadState locked(py::PythonManager::defaultInterpreter);
    object module = object::own(ZavuvivivuModule::createModule());
    py::dict globals = py::dict::make();
    py::fns::PyObject_SetItem(globals.get(), py::string::fromText("m").get(), module.get());
    std::string code = "try:\n  r = m." + function + "(" + arguments +
                       ")\n  result = '' if r is None else 'returned ' + repr(r)\n"
                       "except Exception as e:\n  result = type(e).__name__ + ': ' + str(e)\n";
    py::callable exec(py::pymodule::import("builtins").getAttr("exec"));
    exec(py::tuple(object::own(py::fns::PyTuple_Pack(2, py::string::fromText(code.c_str()).get(), globals.get()))),
         py::dict::make());
    return py::string(globals.getItem(py::string::fromText("result"))).c_str();
  }

  testsupport::RecordingTree recording_;
  logging::LoggingService* saved_ = nullptr;
};

TEST_F(ZavuvivivuModuleTest, LogMapsPythonLevelsAndWritesNoControlBytes) {
  struct Case {
    const char* arguments;
    int level;
    const char* line;
  } cases[] = {
      {"'a.b', 25, 'x\\ny'", logging::LoggingService::INFO, "<a.b> x_y"},
      {"'a.b', 5, 'm'", logging::LoggingService::TRACE, "<a.b> m"},
      {"'a.b', 10, 'm'", logging::LoggingService::DEBUG, "<a.b> m"},
      {"'a.b', 39, 'm'", logging::LoggingService::WARN, "<a.b> m"},
      {"'a.b', 40, 'm'", logging::LoggingService::ERROR, "<a.b> m"},
      {"'a.b', 1000, 'm'", logging::LoggingService::CRIT, "<a.b> m"},
      // A category cannot start a forged line of its own.
      {"'a\\n[CRIT] b', 20, 'm\\t'", logging::LoggingService::INFO, "<a_[CRIT] b> m_"},
      {"'a.b', 20, 'caf\\u00e9', 'ignored'", logging::LoggingService::INFO, "<a.b> caf\xc3\xa9"},
  };
  for (const Case& c : cases) {
    recording_.clear();
    EXPECT_EQ(call("log", c.arguments), "") << c.arguments;
    auto lines = recording_.linesAt(c.level);
    ASSERT_EQ(lines.size(), 1u) << c.arguments;
    EXPECT_NE(lines[0].find(c.line), std::string::npos) << lines[0];
  }
}

TEST_F(ZavuvivivuModuleTest, LogRefusesMissingAndMistypedArguments) {
  EXPECT_EQ(call("log", "'a.b', 20"), "IndexError: tuple index out of range");
  EXPECT_EQ(call("log", "'a.b', 'high', 'm'"), "CppError: Type error");
  EXPECT_TRUE(recording_.lines().empty());
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
