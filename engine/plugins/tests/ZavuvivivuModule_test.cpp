#include "plugins/ZavuvivivuModule.h"  // first: it includes Python.h

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "compiler/BigStackJob.h"
#include "core/ZavuvivivuImplementation.h"
#include "execution/Context.h"
#include "execution/InterpreterLockScope.h"
#include "plugins/VeloqPython.h"
#include "plugins/ZavuvivivuPythonPluginType.h"
#include "plugins/tests/PythonPluginEnvironment.h"
#include "pyhost/tests/EmbeddedPython.h"
#include "runtime/EngineLogger.h"
#include "testsupport/EngineLifecycle.h"
#include "testsupport/Eventually.h"
#include "testsupport/RecordingTree.h"

namespace com::veloq::zavuvivivu {
namespace {

using py::object;

// A plug-in's view of the module: its environment's classes and the module
// as "m" in one set of globals, in the interpreter whose lock the caller
// holds, with the builtins naming the plug-in type made over those classes.
class PluginScope {
 public:
  explicit PluginScope(object module) : globals_(plugintest::moduleOf("plugintypes", plugintest::kPluginTypes)) {
    py::fns::PyObject_SetItem(dict().get(), py::string::fromText("m").get(), module.get());
    type_ = plugintest::classesType("p", ZavuvivivuPythonPluginType::Classes::of(globals_));
    name(type_.get());
  }
  ~PluginScope() { name(nullptr); }
  PluginScope(const PluginScope&) = delete;
  PluginScope& operator=(const PluginScope&) = delete;

  // Runs `expression` and returns the text of what it raised, "" when it
  // returned None, else "returned " + its repr.
  std::string outcome(const std::string& expression) {
    std::string code = "try:\n  r = " + expression +
                       "\n  result = '' if r is None else 'returned ' + repr(r)\n"
                       "except Exception as e:\n  result = type(e).__name__ + ': ' + str(e)\n";
    py::callable exec(py::pymodule::import("builtins").getAttr("exec"));
    exec(py::tuple(object::own(py::fns::PyTuple_Pack(2, py::string::fromText(code.c_str()).get(), dict().get()))),
         py::dict::make());
    return py::string(dict().getItem(py::string::fromText("result"))).c_str();
  }

  // The builtins' "__veloq_plugin_type": the address of type, or 0.
  static void name(const ZavuvivivuPythonPluginType* type) {
    object builtins = object::borrow(py::fns::PyEval_GetBuiltins());
    py::fns::PyObject_SetItem(builtins.get(), py::string::fromText("__veloq_plugin_type").get(),
                              py::plong("L", static_cast<int64_t>(reinterpret_cast<uintptr_t>(type))).get());
  }

 private:
  object dict() const { return globals_.getAttr("__dict__"); }

  object globals_;
  plugintest::ClassesType type_;
};

// The module's functions called from Python in the main interpreter,
// logging into a recording tree that lets every level through.
class ZavuvivivuModuleTest : public testing::Test {
 protected:
  ZavuvivivuModuleTest() {
    recording_.tree.setThreshold(logging::LoggingService::TRACE);
    saved_ = logger;
    logger = &recording_.tree;
  }
  ~ZavuvivivuModuleTest() override { logger = saved_; }

  std::string call(const std::string& function, const std::string& arguments) {
    return scope_.outcome("m." + function + "(" + arguments + ")");
  }

  testsupport::RecordingTree recording_;
  logging::LoggingService* saved_ = nullptr;
  py::ScopedThreadState locked_{(py::testing::embeddedPython(), py::PythonManager::defaultInterpreter)};
  PluginScope scope_{object::own(ZavuvivivuModule::createModule())};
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

// The refusals that come before any event is built, in the order sendTo
// checks them; a channel nobody subscribes to takes anything, unparsed.
TEST_F(ZavuvivivuModuleTest, SendToRefusesWhatCannotBeSentAndIgnoresAChannelWithoutSubscribers) {
  struct Case {
    const char* arguments;
    const char* outcome;
  } cases[] = {
      {"'c', ''", "CppError: Insufficent arguments to sendTo"},
      {"", "CppError: Insufficent arguments to sendTo"},
      {"'c', '', 'E()', 1", "CppError: Too many arguments to sendTo"},
      {"1, '', 'E()'", "CppError: Invalid target, must be string, Channel or Context"},
      {"Channel(None, None), '', 'E()'", "CppError: Invalid target, must be string, Channel or Context"},
      {"Context('gone', 987654321), '', 'E()'",
       "CppError: Failed to parse event due to the error: Trying to send to invalid context"},
      {"Channel(None, Context('gone', 987654321)), '', 'E()'",
       "CppError: Failed to parse event due to the error: Trying to send to invalid context"},
      {"'c', 1, {}", "CppError: Incorrect type arguments to sendTo"},
      {"'c', 'E', []", "CppError: Incorrect type arguments to sendTo"},
      {"'c', 'E', Location(0, 0, 0, 0)", "CppError: Incorrect type arguments to sendTo"},
      {"'nobody.listens', '', 'not an event ((('", ""},
      {"Channel('nobody.listens', None), 'E', {'n': 1}", ""},
      {"'nobody.listens', '', Event('E', {'n': 1})", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(call("sendTo", c.arguments), c.outcome) << c.arguments;
}

TEST_F(ZavuvivivuModuleTest, SendToAndGetCurrentContextNeedALivePluginType) {
  PluginScope::name(nullptr);
  EXPECT_EQ(call("sendTo", "'c', '', 'E()'"), "CppError: Could not retrieve the current plugin type");
  // Off a context the plug-in is not asked for.
  EXPECT_EQ(call("getCurrentContext", ""), "");
  EXPECT_EQ(call("getCurrentContext", "1"), "CppError: getCurrentContext takes no arguments");
}

// A plug-in constructed while an ROZ import compiles runs on a compiler
// worker: sending from there is refused before anything else is looked at.
TEST_F(ZavuvivivuModuleTest, SendToIsRefusedWhileACompilationRunsOnTheThread) {
  struct Idle : Compiler::BigStackJob {
    Idle() : BigStackJob(nullptr) {}
    void runImpl() override {}
  } job;
  Compiler::BigStackJob::compilerJob.set(&job);
  const std::string refused = call("sendTo", "'c', ''");
  Compiler::BigStackJob::compilerJob.set(nullptr);
  EXPECT_EQ(refused, "CppError: Cannot call sendTo from a constructor");
}

// Whether some line of the engine's log holds text.
bool mentions(testsupport::EngineLifecycle& life, const std::string& text) {
  for (const std::string& line : life.log().lines()) {
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

// A started engine with Python support, a monitor listening on a channel in
// the main context, and a plug-in's Python code sending to it from a thread
// of its own in every form sendTo takes.
TEST(ZavuvivivuModuleEngine, SendToReachesRozListenersAndTheEngineStopsPython) {
  VQ_ENGINE_LIFE({
    ::setenv("VQ_PYTHONHOME", "/usr", 1);
    testsupport::EngineLifecycle life;
    life.config().pythonSupport = true;
    life.initialize();
    life.start();
    VeloqPython& python = VeloqPython::instance();
    ASSERT_TRUE(python.isStarted());
    EXPECT_TRUE(mentions(life, "Initialized python interpreter version"));

    std::vector<std::string> warnings, errors;
    testsupport::EngineLifecycle::engine().injectMonitor(
        "event Tick { integer n; }\n"
        "monitor Listen {\n"
        "  action onload() {\n"
        "    monitor.subscribe(\"py\");\n"
        "    on all Tick() as t { log \"tick \" + t.n.toString() at INFO; }\n"
        "    log \"listening\" at INFO;\n"
        "  }\n"
        "}\n",
        warnings, errors, "listen.mon");
    ASSERT_TRUE(errors.empty()) << errors.front();
    ASSERT_TRUE(testsupport::eventually([&] { return mentions(life, "listening"); }));

    Context* main = Context::getMainContext();
    const std::string mainContext = "Context('main', " + std::to_string(main->getContextId()) + ")";
    {
      py::ScopedThreadState locked(py::PythonManager::defaultInterpreter);
      PluginScope scope(py::pymodule::import("zavuvivivu_internal"));
      for (const std::string& call : {std::string("m.sendTo('py', '', 'Tick(1)')"),
                                      std::string("m.sendTo('py', 'Tick', {'n': 2})"),
                                      std::string("m.sendTo(Channel('py', None), '', Event('Tick', {'n': 3}))"),
                                      "m.sendTo(" + mainContext + ", '', 'Tick(4)')",
                                      "m.sendTo(Channel(None, " + mainContext + "), 'Tick', {'n': 5})"}) {
        EXPECT_EQ(scope.outcome(call), "") << call;
      }
      EXPECT_EQ(scope.outcome("m.sendTo('py', '', 'Tock(6)')").rfind("CppError: ", 0), 0u);
      EXPECT_EQ(scope.outcome("m.getCurrentContext()"), "");
      // As a plug-in method called for the main context sees it.
      VeloqPython::AutoContext calling{main};
      VeloqPython::currentSQ.set(&calling);
      EXPECT_EQ(scope.outcome("(lambda c: (type(c).__name__, c._name, c._contextId))(m.getCurrentContext())"),
                "returned ('Context', 'main', " + std::to_string(main->getContextId()) + ")");
      VeloqPython::currentSQ.set(nullptr);
    }
    for (int n = 1; n <= 5; ++n) {
      EXPECT_TRUE(testsupport::eventually([&] { return mentions(life, "tick " + std::to_string(n)); })) << n;
    }

    life.release();
    testsupport::EngineLifecycle::engine().shuttingDown();
    EXPECT_FALSE(python.isStarted());
    EXPECT_TRUE(python.isInitialised());
    // The collector takes no lock of a stopped interpreter.
    InterpreterLockScope collecting;
    EXPECT_FALSE(collecting.taken());
  });
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
