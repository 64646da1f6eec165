// Python ROZ plug-ins end to end: a started engine with Python support whose
// configuration names plug-in files the test writes, imported and called by
// injected ROZ monitors.
#include "plugins/ZavuvivivuPythonPluginType.h"  // first: it includes Python.h

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "connectivity/data_t.h"
#include "connectivity/map_t.h"
#include "core/ZavuvivivuImplementation.h"
#include "execution/Context.h"
#include "execution/MThread.h"
#include "native/LLVMRunner.h"
#include "plugins/PythonPluginFailure.h"
#include "runtime/MethodRuntimeError.h"
#include "testsupport/EngineLifecycle.h"
#include "testsupport/PluginCalls.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuMethod.h"
#include "testsupport/FunctionExecutor.h"
#include "testsupport/NativeRun.h"

namespace com::veloq::zavuvivivu {
namespace {

namespace conn = com::tarnwell::connectivity10_11_1;
using Lines = std::vector<std::string>;

constexpr const char* kKinds = R"PY(
from veloq.eplplugin import EPLPluginBase, EPLAction
import zavuvivivu_internal

class _Unnamed(type):
    # An exception type whose module cannot be read.
    def __getattribute__(cls, name):
        if name == "__module__":
            raise RuntimeError("no module to tell")
        return super().__getattribute__(name)

class Odd(Exception, metaclass=_Unnamed):
    pass

class Kinds(EPLPluginBase):
    def __init__(self, init):
        super().__init__(init)

    @EPLAction("add", "action<integer, integer> returns integer")
    def add(self, a, b):
        return a + b

    @EPLAction("show", "action<any> returns string")
    def show(self, value):
        return repr(value)

    @EPLAction("showTicks", "action<sequence<pyev.Tick> > returns string")
    def showTicks(self, value):
        return repr(value)

    @EPLAction("showPlaces", "action<dictionary<string, location> > returns string")
    def showPlaces(self, value):
        return repr(value)

    @EPLAction("showFloats", "action<dictionary<string, float> > returns string")
    def showFloats(self, value):
        return repr(value)

    @EPLAction("showContext", "action<context> returns string")
    def showContext(self, value):
        return "%s %s" % (type(value).__name__, value.getName())

    @EPLAction("showChannel", "action<com.veloq.Channel> returns string")
    def showChannel(self, value):
        if value.context is None:
            return repr(value)
        return "Channel(%r, %s %s)" % (value.channel, type(value.context).__name__, value.context.getName())

    @EPLAction("showScalars", "action<boolean, float, integer, string, decimal> returns string")
    def showScalars(self, b, f, i, s, d):
        return repr((b, f, i, s, d))

    @EPLAction("config", "action<> returns string")
    def config(self):
        return repr((self.getConfig(), self.getName()))

    @EPLAction("typeAddress", "action<> returns integer")
    def typeAddress(self):
        return __builtins__["__veloq_plugin_type"] if isinstance(__builtins__, dict) else __builtins__.__veloq_plugin_type

    @EPLAction("currentContext", "action<> returns string")
    def currentContext(self):
        return zavuvivivu_internal.getCurrentContext().getName()

    @EPLAction("returnsZero", "action<>")
    def returnsZero(self):
        return 0

    @EPLAction("returnsNone", "action<>")
    def returnsNone(self):
        return None

    @EPLAction("raises", "action<>")
    def raises(self):
        raise ValueError("no such value")

    @EPLAction("odd", "action<>")
    def odd(self):
        raise Odd("odd failure")

    @EPLAction("wrongResult", "action<> returns integer")
    def wrongResult(self):
        return "text"

    @EPLAction("makeChunk", "action<> returns chunk")
    def makeChunk(self):
        return {3, 1, 2}

    def notMarked(self):
        pass

    def halfMarked(self):
        pass
    setattr(halfMarked, "__veloq_epl_plugin_action", "halfMarked")
)PY";

constexpr const char* kOther = R"PY(
from veloq.eplplugin import EPLPluginBase, EPLAction

class Other(EPLPluginBase):
    @EPLAction("readChunk", "action<chunk> returns string")
    def readChunk(self, value):
        return repr(sorted(value)) if value is not None else "None"

    @EPLAction("typeAddress", "action<> returns integer")
    def typeAddress(self):
        return __builtins__["__veloq_plugin_type"] if isinstance(__builtins__, dict) else __builtins__.__veloq_plugin_type
)PY";

constexpr const char* kBare = R"PY(
class Bare:
    def __init__(self, init):
        pass
    def plain(self):
        pass
)PY";

constexpr const char* kOddInit = R"PY(
class _Unnamed(type):
    def __getattribute__(cls, name):
        if name == "__module__":
            raise RuntimeError("no module to tell")
        return super().__getattribute__(name)

class Odd(Exception, metaclass=_Unnamed):
    pass

class OddInit:
    def __init__(self, init):
        raise Odd("odd start")
)PY";

constexpr const char* kRaising = R"PY(
class Raising:
    def __init__(self, init):
        raise KeyError("missing setting")
)PY";

void write(const std::string& path, const char* text) {
  std::ofstream out(path);
  out << text;
}

conn::data_t plugin(const std::string& file, const std::string& className, conn::map_t config = conn::map_t()) {
  conn::map_t entry;
  entry[conn::data_t("pythonFile")] = conn::data_t(file);
  entry[conn::data_t("class")] = conn::data_t(className);
  conn::list_t path;
  path.push_back(conn::data_t(VQ_TEST_PYTHON_LIB_DIR));
  entry[conn::data_t("pythonPath")] = conn::data_t(std::move(path));
  entry[conn::data_t("config")] = conn::data_t(std::move(config));
  return conn::data_t(std::move(entry));
}

// What a monitor importing `name` as p prints for each statement.
Lines run(const std::string& name, const std::vector<std::string>& statements, const std::string& kind = "monitor") {
  testsupport::PluginCalls monitor{name};
  monitor.kind = kind;
  return testsupport::runPluginCalls(monitor, statements);
}

bool contains(const Lines& lines, const std::string& text) {
  for (const std::string& line : lines) {
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

size_t count(const Lines& lines, const std::string& text) {
  size_t found = 0;
  for (const std::string& line : lines) found += line.find(text) != std::string::npos ? 1 : 0;
  return found;
}

ZavuvivivuPythonPluginType* pythonType(const std::string& plugin) {
  NameStore::Locker locked;
  return dynamic_cast<ZavuvivivuPythonPluginType*>(ZavuvivivuPluginType::get(plugin, nullptr));
}

// The method `name` of the plug-in `plugin`, loaded and its methods
// registered as an import does.
ZavuvivivuMethod* methodOf(const std::string& plugin, const std::string& name) {
  NameStore::Locker locked;
  ZavuvivivuPluginType* type = ZavuvivivuPluginType::get(plugin, nullptr);
  type->lazyInitialization();
  for (unsigned i = 0; i < type->numMethods(); ++i) {
    if (type->getMethod(i)->getName() == name) return type->getMethod(i);
  }
  return nullptr;
}

class PythonEngine {
 public:
  // persistent: with a persistence store in the scratch folder.
  explicit PythonEngine(bool persistent = false) {
    ::setenv("VQ_PYTHONHOME", "/usr", 1);
    const std::string dir = directory_.path();
    if (persistent) {
      life_.config().persistenceConfig.enabled = true;
      life_.config().persistenceConfig.storeLocation = dir;
    }
    write(dir + "/kinds.py", kKinds);
    write(dir + "/other.py", kOther);
    write(dir + "/bare.py", kBare);
    write(dir + "/raising.py", kRaising);
    write(dir + "/oddinit.py", kOddInit);
    write(dir + "/syntax.py", "class Broken(:\n    pass\n");
    conn::map_t plugins;
    conn::map_t config;
    config[conn::data_t("rate")] = conn::data_t(1.5);
    plugins[conn::data_t("kinds")] = plugin(dir + "/kinds.py", "Kinds", std::move(config));
    plugins[conn::data_t("other")] = plugin(dir + "/other.py", "Other");
    plugins[conn::data_t("bare")] = plugin(dir + "/bare.py", "Bare");
    plugins[conn::data_t("raising")] = plugin(dir + "/raising.py", "Raising");
    plugins[conn::data_t("oddinit")] = plugin(dir + "/oddinit.py", "OddInit");
    plugins[conn::data_t("syntax")] = plugin(dir + "/syntax.py", "Broken");
    plugins[conn::data_t("noclass")] = plugin(dir + "/bare.py", "Missing");
    // There at the start, which refuses a file it cannot read, and gone
    // before the first import.
    write(dir + "/gone.py", kBare);
    plugins[conn::data_t("nofile")] = plugin(dir + "/gone.py", "P");
    life_.config().pythonSupport = true;
    life_.config().configuration[conn::data_t("eplPlugins")] = conn::data_t(std::move(plugins));
    life_.initialize();
    std::filesystem::remove(dir + "/gone.py");
    life_.start();
    std::vector<std::string> warnings, errors;
    testsupport::EngineLifecycle::engine().injectMonitor("package pyev;\nevent Tick { integer n; float f; }\n", warnings,
                                                         errors, "events.mon");
    EXPECT_TRUE(errors.empty());
  }

  testsupport::EngineLifecycle& life() { return life_; }

 private:
  // A scratch folder of the test's own, removed with the engine's process.
  struct Scratch {
    Scratch() {
      char pattern[] = "/tmp/vqpythonpluginXXXXXX";
      dir = ::mkdtemp(pattern);
    }
    ~Scratch() { std::filesystem::remove_all(dir); }
    const std::string& path() const { return dir; }
    std::string dir;
  } directory_;
  testsupport::EngineLifecycle life_;
};

TEST(ZavuvivivuPythonPlugin, MethodsConvertArgumentsResultsAndFailures) {
  VQ_ENGINE_LIFE({
    PythonEngine engine;
    struct Case {
      const char* statement;
      const char* printed;
    };
    const Case cases[] = {
        {"print p.add(40, 2).toString();", "42"},
        {"print p.add(9223372036854775806, 1).toString();", "9223372036854775807"},
        {"print p.add(-2, 1).toString();", "-1"},
        {"print p.show(5);", "Any('integer', 5)"},
        {"any empty := new any; print p.show(empty);", "Any(None, None)"},
        {"print p.show(\"text\");", "Any('string', 'text')"},
        {"print p.show(pyev.Tick(1, 2.5));", "Any('pyev.Tick', {'f': 2.5, 'n': 1})"},
        {"print p.showTicks([pyev.Tick(1, 0.5), pyev.Tick(2, 1.0)]);",
         "[Event('pyev.Tick', {'f': 0.5, 'n': 1}), Event('pyev.Tick', {'f': 1.0, 'n': 2})]"},
        {"print p.showPlaces({\"a\": location(1.0, 2.0, 3.0, 4.0)});", "{'a': Location(1.0, 2.0, 3.0, 4.0)}"},
        {"print p.showFloats({\"x\": 0.5});", "{'x': 0.5}"},
        {"print p.showContext(context.current());", "Context main"},
        {"print p.showChannel(com.veloq.Channel(\"prices\"));", "Channel('prices', None)"},
        {"print p.showChannel(com.veloq.Channel(context.current()));", "Channel(None, Context main)"},
        {"print p.showScalars(true, 1.5, 7, \"s\", 2.50d);", "(True, 1.5, 7, 's', Decimal('2.5'))"},
        {"print p.config();", "({'rate': 1.5}, 'kinds')"},
        {"print p.currentContext();", "main"},
        {"p.returnsNone(); print \"none\";", "none"},
        {"p.returnsZero();",
         "PluginException: Plugin returned a value when none was expected (in plugin method returnsZero)"},
        {"p.raises();", "PluginException:builtins.ValueError: no such value (in plugin method raises)"},
        {"p.odd();",
         "PluginException: An exception was thrown while trying to handle the first exception (no module to tell). "
         "Managed to save this much from the error: odd failure (in plugin method odd)"},
        {"print p.wrongResult().toString();",
         "PluginException: An error occurred converting the return value of the function: "},
        {"print p.halfMarked();", "error: "},
    };
    for (const Case& c : cases) {
      Lines printed = run("kinds", {c.statement});
      EXPECT_TRUE(contains(printed, c.printed)) << c.statement << "\n" << testsupport::joinedLines(printed);
    }

    // Native code calls a Python method through the runner's plug-in call,
    // off its own stack, and a Python failure comes back with its summary.
    ZavuvivivuMethod* add = methodOf("kinds", "add");
    ZavuvivivuMethod* raises = methodOf("kinds", "raises");
    ASSERT_NE(add, nullptr);
    ASSERT_NE(raises, nullptr);
    testsupport::NativeRun native;
    ZavuvivivuValue args[2] = {ZavuvivivuValue::fromInt(40), ZavuvivivuValue::fromInt(2)};
    EXPECT_EQ(native.run([&](MThread* thread) { return LLVMRunner::current(thread)->_plugin_call(add, args).value(); }).i,
              42);
    bool raised = false;
    native.run([&](MThread* thread) {
      try {
        (void)LLVMRunner::current(thread)->_plugin_call(raises, nullptr);
      } catch (const InterpreterRuntimeExceptionException<py::object>& e) {
        raised = true;
        EXPECT_STREQ(e.getType(), "PluginException:builtins.ValueError");
        EXPECT_STREQ(e.what(), "no such value (in plugin method raises)\n");
        EXPECT_FALSE(e.getPayload().isNull());
        // Nothing converts this error to an ROZ exception here: its summary
        // is given up in the plug-in's interpreter, as the conversion would.
        py::ScopedThreadState entered(*pythonType("kinds")->getInterpreterLife()->interpreter);
        e.getPayload().reset();
      }
      return ZavuvivivuValue();
    });
    EXPECT_TRUE(raised);
  });
}
TEST(ZavuvivivuPythonPlugin, LoadingFailuresDiscoveryPluginsOfTheirOwnAndUnloading) {
  VQ_ENGINE_LIFE({
    PythonEngine engine(true);
    struct Failure {
      const char* plugin;
      const char* begins;
      const char* ends;
    };
    const Failure failures[] = {
        {"nofile", "error: ",
         "Error initializing plugin nofile or a library it depends on because \"Failed to open python file /tmp/"},
        {"noclass", "error: ", " in python file "},
        {"syntax", "error: ", "(in plugin initialization)"},
        {"raising", "error: ", "(in plugin initialization)"},
    };
    for (const Failure& f : failures) {
      Lines printed = run(f.plugin, {"print \"loaded\";"});
      EXPECT_FALSE(contains(printed, "loaded")) << f.plugin;
      EXPECT_TRUE(contains(printed, f.ends)) << f.plugin << "\n" << testsupport::joinedLines(printed);
    }
    EXPECT_TRUE(contains(run("noclass", {}), "Could not find class Missing in python file "));
    EXPECT_TRUE(contains(run("syntax", {}), "builtins.SyntaxError: "));
    EXPECT_TRUE(contains(run("raising", {}), "builtins.KeyError: 'missing setting' (in plugin initialization)"));
    EXPECT_TRUE(contains(run("oddinit", {}),
                         "\"An exception was thrown while trying to handle the first exception. Managed to save this "
                         "much from the error: \""));

    // A class without marked functions loads with no method.
    EXPECT_TRUE(contains(run("bare", {"print \"bare\";"}), "bare"));
    EXPECT_EQ(pythonType("bare")->numMethods(), 0u);
    EXPECT_EQ(count(engine.life().log().lines(), "Loaded Python plugin bare "), 1u);

    // Each plug-in sees its own type in its own builtins; the same type on
    // every import.
    Lines kinds = run("kinds", {"print p.typeAddress().toString();"});
    Lines again = run("kinds", {"print p.typeAddress().toString();"});
    Lines other = run("other", {"print p.typeAddress().toString();"});
    ASSERT_EQ(kinds.size(), 1u) << testsupport::joinedLines(kinds);
    ASSERT_EQ(other.size(), 1u) << testsupport::joinedLines(other);
    EXPECT_EQ(kinds, again);
    EXPECT_NE(kinds, other);
    EXPECT_TRUE(ZavuvivivuPythonPluginType::isLive(reinterpret_cast<void*>(std::stoull(kinds[0]))));

    // A chunk one Python plug-in made reaches another as the same object.
    EXPECT_TRUE(contains(run("kinds", {"chunk c := p.makeChunk(); print c.toString();"}), "chunk"));
    {
      std::vector<std::string> warnings, errors;
      ::testing::internal::CaptureStdout();
      testsupport::EngineLifecycle::engine().injectMonitor(
          "package pychunks;\nmonitor Pass {\n  import \"kinds\" as k;\n  import \"other\" as o;\n"
          "  action onload() { print o.readChunk(k.makeChunk()); chunk empty := new chunk; print o.readChunk(empty); }\n}\n",
          warnings, errors, "pass.mon");
      testsupport::runOn(*Context::getMainContext(), [](Context*) {});
      testsupport::waitUntilIdle(*Context::getMainContext());
      std::string out = ::testing::internal::GetCapturedStdout();
      EXPECT_TRUE(errors.empty()) << errors.front();
      EXPECT_NE(out.find("[1, 2, 3]"), std::string::npos) << out;
      EXPECT_NE(out.find("None"), std::string::npos) << out;
    }

    // Python plug-in types are never persistable: a persistent monitor
    // cannot use one.
    Lines persistent = run("kinds", {"print p.add(1, 2).toString();"}, "persistent monitor");
    ASSERT_EQ(persistent.size(), 1u) << testsupport::joinedLines(persistent);
    EXPECT_TRUE(contains(persistent, "Illegal to persist ")) << testsupport::joinedLines(persistent);
    EXPECT_TRUE(contains(persistent, "Calls as it uses .plugins.kinds")) << testsupport::joinedLines(persistent);

    // Unloaded, a method is refused and a later failure's summary is let go
    // without its interpreter.
    ZavuvivivuPythonPluginType* type;
    {
      NameStore::Locker locked;
      type = dynamic_cast<ZavuvivivuPythonPluginType*>(ZavuvivivuPluginType::get("kinds", nullptr));
    }
    ASSERT_NE(type, nullptr);
    // Python plug-in types are never persistable: code using one cannot be.
    EXPECT_TRUE(type->makePersistable().has_value());
    // A failure's summary is given up in the plug-in's interpreter while it
    // lives, and left alone (counted) once it has ended.
    ZavuvivivuMethod* raises = methodOf("kinds", "raises");
    auto failure = [&] {
      try {
        (void)raises->methodImplementation(nullptr, nullptr);
      } catch (const PythonPluginFailure&) {
        return std::current_exception();
      }
      return std::exception_ptr();
    };
    const uint64_t unreleased = PythonPluginFailure::leftUnreleased();
    std::exception_ptr early = failure();
    std::exception_ptr late = failure();
    ASSERT_TRUE(early && late);
    early = nullptr;
    EXPECT_EQ(PythonPluginFailure::leftUnreleased(), unreleased);
    type->unload();
    type->unload();  // a second one does nothing
    late = nullptr;
    EXPECT_EQ(PythonPluginFailure::leftUnreleased(), unreleased + 1);
    EXPECT_FALSE(ZavuvivivuPythonPluginType::isLive(type));
    EXPECT_TRUE(contains(run("kinds", {"print p.add(1, 2).toString();"}),
                         "PluginException: Python plugin kinds has been unloaded (in plugin method add)"));
  });
}

// Calls of two plug-ins from several threads at once take turns at the one
// interpreter lock, each in its own plug-in's interpreter; racing unloads
// unload once, and the calls that come later are refused.
TEST(ZavuvivivuPythonPlugin, CallsFromSeveralThreadsAndRacingUnloads) {
  VQ_ENGINE_LIFE({
    PythonEngine engine;
    ZavuvivivuMethod* add = methodOf("kinds", "add");
    ZavuvivivuMethod* otherAddress = methodOf("other", "typeAddress");
    ZavuvivivuPythonPluginType* kinds = pythonType("kinds");
    ZavuvivivuPythonPluginType* other = pythonType("other");
    ASSERT_TRUE(add != nullptr && otherAddress != nullptr && kinds != nullptr && other != nullptr);
    constexpr int kThreads = 4;
    constexpr int kCalls = 200;
    std::atomic<int> wrong{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < kThreads; ++t) {
      callers.emplace_back([&, t] {
        for (int i = 0; i < kCalls; ++i) {
          ZavuvivivuValue args[2] = {ZavuvivivuValue::fromInt(t), ZavuvivivuValue::fromInt(i)};
          if (add->methodImplementation(nullptr, args).second.i != t + i) ++wrong;
          if (otherAddress->methodImplementation(nullptr, nullptr).second.i != reinterpret_cast<intptr_t>(other)) {
            ++wrong;
          }
        }
      });
    }
    for (std::thread& caller : callers) caller.join();
    EXPECT_EQ(wrong.load(), 0);

    // An import holds the name store's write lock while it takes the
    // interpreter lock (loading and discovery do): calls whose results are
    // parsed meanwhile go on.
    constexpr int kRaces = 2000;
    std::thread importing([&] {
      for (int i = 0; i < kRaces; ++i) {
        NameStore::Locker locked;
        py::ScopedThreadState entered(*kinds->getInterpreterLife()->interpreter);
      }
    });
    for (int i = 0; i < kRaces; ++i) {
      ZavuvivivuValue args[2] = {ZavuvivivuValue::fromInt(i), ZavuvivivuValue::fromInt(1)};
      EXPECT_EQ(add->methodImplementation(nullptr, args).second.i, i + 1);
    }
    importing.join();

    // The type-system shutdown and a destruction at once: one unload.
    std::atomic<int> refused{0};
    std::thread calling([&] {
      for (int i = 0; i < kCalls; ++i) {
        ZavuvivivuValue args[2] = {ZavuvivivuValue::fromInt(1), ZavuvivivuValue::fromInt(2)};
        try {
          (void)add->methodImplementation(nullptr, args);
        } catch (const MethodRuntimeError& e) {
          if (std::string(e.what()) == "Python plugin kinds has been unloaded (in plugin method add)\n") ++refused;
        }
      }
    });
    std::thread shuttingDown([&] { kinds->shutdown(); });
    kinds->unload();
    shuttingDown.join();
    calling.join();
    EXPECT_EQ(count(engine.life().log().lines(), "Unloading plugin kinds"), 1u);
    EXPECT_TRUE(kinds->isShuttingDown());
    EXPECT_FALSE(ZavuvivivuPythonPluginType::isLive(kinds));
    ZavuvivivuValue args[2] = {ZavuvivivuValue::fromInt(1), ZavuvivivuValue::fromInt(2)};
    EXPECT_THROW(add->methodImplementation(nullptr, args), MethodRuntimeError);
    EXPECT_LE(refused.load(), kCalls);
    // The other plug-in is not affected.
    EXPECT_EQ(otherAddress->methodImplementation(nullptr, nullptr).second.i, reinterpret_cast<intptr_t>(other));
  });
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
