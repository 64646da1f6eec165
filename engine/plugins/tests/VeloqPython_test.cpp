/*
 * Checks how the Python host derives its home, library and search paths from environment
 * variables, how it starts the interpreter, and how it turns configuration entries into plug-in
 * definitions. The path tests call static functions under a temporary Environment and compare
 * whole strings. The start and configuration tests go through VeloqPython::instance(), so they
 * share one object and the static definitions map with whatever ran earlier in the process. For
 * that reason the start test skips itself when an interpreter exists, and the configuration test
 * clears the definitions before and after its cases.
 */
#include "plugins/VeloqPython.h"  // first: it includes Python.h

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "connectivity/extractors.h"
#include "connectivity/list_t.h"
#include "connectivity/map_t.h"
#include "execution/ForeignStackWalks.h"
#include "execution/InterpreterLockScope.h"
#include "execution/InterpreterRuntimeException.h"
#include "execution/MThread.h"
#include "plugins/ZavuvivivuPythonPluginType.h"
#include "pyhost/tests/EmbeddedPython.h"
#include "runtime/MethodRuntimeError.h"
#include "types/ZavuvivivuEPLException.h"

namespace com::veloq::zavuvivivu {
namespace {

// Sets (or, with no value, unsets) the variables the paths read, and puts
// them back afterwards.
class Environment {
 public:
  // No value and an empty string differ here: std::nullopt removes the variable, while "" leaves
  // it defined but empty, a difference getPythonHome() reacts to.
  Environment(std::optional<std::string> vqPythonHome, std::optional<std::string> veloqHome,
              std::optional<std::string> veloqWork, std::optional<std::string> pythonHome) {
    set("VQ_PYTHONHOME", vqPythonHome);
    set("VELOQ_HOME", veloqHome);
    set("VELOQ_WORK", veloqWork);
    set("PYTHONHOME", pythonHome);
  }
  // A variable that was unset before is unset again, not left behind as an empty string. Nested
  // objects unwind from the inside out, so in the start test the end of the inner scope brings
  // back the outer "/usr".
  ~Environment() {
    for (auto& [name, value] : saved_) value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
  }

 private:
  void set(const char* name, const std::optional<std::string>& value) {
    const char* old = ::getenv(name);
    // The old value is copied into a std::string before setenv runs, because the pointer from
    // getenv may stop being valid once the variable is changed.
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
  }
  // The names are kept as bare pointers, which works because set() is called with string literals.
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

const auto none = std::nullopt;

TEST(VeloqPython, TheHomeFollowsTheFirstVariableSet) {
  struct Case {
    std::optional<std::string> vqPythonHome, veloqHome, pythonHome;
    const char* home;
  } cases[] = {
      {"/p", "/opt/v", "/h", "/p"},
      {"", "/opt/v", "/h", ""},  // defined but empty still wins
      {none, "/opt/v", "/h", "/opt/v/third_party/python"},
      {none, none, "/h", "/h"},
      {none, none, none, ""},
  };
  // The Environment lives for one iteration, so a case never sees the variables of the case before
  // it.
  for (const Case& c : cases) {
    Environment environment(c.vqPythonHome, c.veloqHome, none, c.pythonHome);
    EXPECT_EQ(VeloqPython::getPythonHome(), c.home) << c.home;
  }
}

// The files are created from the least to the most preferred place, so each new one has to
// displace the previous answer: lib, then lib/x86_64-linux-gnu, then lib64. Created the other way
// round, lib64 would win at once and the lower ranks would go unchecked.
TEST(VeloqPython, TheLibraryIsTheFirstCandidateThatExists) {
  std::filesystem::path home = std::filesystem::path(::testing::TempDir()) / "vqpythonhome";
  // Files left by an interrupted run would already satisfy a better candidate and spoil the first
  // expectation, which needs an empty home.
  std::filesystem::remove_all(home);
  Environment environment(home.string(), none, none, none);
  const std::string file = "libpython3.11.so.1.0";
  EXPECT_EQ(VeloqPython::getPythonLibrary(), home.string() + "/lib/" + file);  // unchecked last resort
  std::filesystem::create_directories(home / "lib/x86_64-linux-gnu");
  // The temporary stream closes its file at the end of the statement, so the file exists before
  // the lookup. One byte is enough, as the lookup returns the path without loading it.
  std::ofstream(home / "lib/x86_64-linux-gnu" / file).put('x');
  EXPECT_EQ(VeloqPython::getPythonLibrary(), home.string() + "/lib/x86_64-linux-gnu/" + file);
  std::filesystem::create_directories(home / "lib64");
  std::ofstream(home / "lib64" / file).put('x');
  EXPECT_EQ(VeloqPython::getPythonLibrary(), home.string() + "/lib64/" + file);
  std::filesystem::remove_all(home);
}

// With VELOQ_HOME alone, the home is the bundled directory, so its lib64 site-packages appear
// twice: once as the bundled entry and once among the home's own. VELOQ_WORK adds "/w/lib" in
// front when VELOQ_HOME is set too; in the last case it is set alone beside the home and adds
// nothing.
TEST(VeloqPython, SearchPathsHoldNoEmptyEntry) {
  const std::string bundled = "/opt/v/third_party/python";
  struct Case {
    std::optional<std::string> vqPythonHome, veloqHome, veloqWork;
    std::string path;
  } cases[] = {
      {none, "/opt/v", none,
       bundled + "/lib64/python3.11/site-packages:" + bundled + "/lib64/python3.11:" + bundled + "/lib/python3.11:" +
           bundled + "/lib64/python3.11/lib-dynload:" + bundled + "/lib/python3.11/lib-dynload:" + bundled +
           "/lib64/python3.11/site-packages:" + bundled + "/lib/python3.11/site-packages"},
      {"/p", "/opt/v", "/w",
       "/w/lib:" + bundled +
           "/lib64/python3.11/site-packages:/p/lib64/python3.11:/p/lib/python3.11:/p/lib64/python3.11/lib-dynload:"
           "/p/lib/python3.11/lib-dynload:/p/lib64/python3.11/site-packages:/p/lib/python3.11/site-packages"},
      // Without VELOQ_HOME the path starts at the home's own directories.
      {"/p", none, "/w",
       "/p/lib64/python3.11:/p/lib/python3.11:/p/lib64/python3.11/lib-dynload:/p/lib/python3.11/lib-dynload:"
       "/p/lib64/python3.11/site-packages:/p/lib/python3.11/site-packages"},
  };
  for (const Case& c : cases) {
    Environment environment(c.vqPythonHome, c.veloqHome, c.veloqWork, none);
    EXPECT_EQ(VeloqPython::getDefaultPath(), c.path);
  }
}

// Whether the main interpreter's lock is taken for a scope, through the
// collector's scope and through VeloqPython's own. Under a taken lock Python
// code runs.
void expectLockTaken(bool taken) {
  {
    // This scope ends with the inner block, before the second one below tries the lock, so the two
    // ways of taking it are judged separately.
    InterpreterLockScope collecting;
    EXPECT_EQ(collecting.taken(), taken);
    if (collecting.taken()) {
      // Evaluating an expression proves more than the flag does: the lock belongs to an
      // interpreter that can run code.
      EXPECT_EQ(py::plong(py::testing::evaluate("len('ab')")).value(), 2);
    }
  }
  VeloqPython::TakeDefaultGILIfInitialized held;
  EXPECT_EQ(held.taken(), taken);
}

// Whether the ROZ exception conversion hands a Python plug-in method's
// failure (here one without frames) to a walk that recognises it.
bool pythonFailuresAreWalked() {
  // The cause and the converted exception carry the same message and type, and the traceback
  // arguments are null, so the answer depends on whether a walk accepts this kind of error, not on
  // any frames.
  const InterpreterRuntimeException cause("boom", "PluginException", nullptr, nullptr, nullptr);
  InterpreterRuntimeExceptionException<py::object> error(py::object(), cause, nullptr, nullptr, nullptr);
  MThread instance(nullptr, nullptr, false);
  ZavuvivivuEPLException* converted = ZavuvivivuEPLException::factory("boom", "PluginException", nullptr, &instance);
  return walkForeignStack(error, *converted);
}

// Debian's interpreter, found under /usr as an installation is found. The
// test needs a process in which nothing has started Python yet (ctest runs
// each test in its own). Only a running interpreter's lock is ever taken.
TEST(VeloqPython, StartsFromTheLibraryFoundAndRefusesWhenThereIsNone) {
  if (!py::PythonManager::defaultInterpreter.isEmpty()) GTEST_SKIP() << "Python already runs in this process";
  Environment debian("/usr", none, none, none);
  VeloqPython& python = VeloqPython::instance();
  {
    // Declared inside the block so that its destructor restores "/usr" in time for the second
    // attempt.
    Environment missing("/nonexistent-python-home", none, none, none);
    try {
      python.initialisePython();
      FAIL() << "started without a library";
    } catch (const MethodRuntimeError& e) {
      EXPECT_STREQ(e.what(), "Could not initialise the Python plugin. Set VQ_PYTHONHOME to the location of python\n");
      EXPECT_STREQ(e.getType(), "PluginException");
    }
    // A failed start leaves both flags false and does not use up the object: the same instance
    // starts successfully below.
    EXPECT_FALSE(python.isInitialised());
    EXPECT_FALSE(python.isStarted());
    expectLockTaken(false);
    EXPECT_FALSE(pythonFailuresAreWalked());
  }
  python.initialisePython();
  EXPECT_TRUE(python.isInitialised());
  // Fatal on failure, since the steps below need a running interpreter.
  ASSERT_TRUE(python.isStarted());
  expectLockTaken(true);
  EXPECT_TRUE(pythonFailuresAreWalked());
  {
    // The two objects are looked at with the interpreter's thread state held, and the scope gives
    // it back before the second start is tried.
    py::ScopedThreadState locked(py::PythonManager::defaultInterpreter);
    EXPECT_FALSE(python.getExceptionFormatter().isNull());
    EXPECT_FALSE(python.getFrameExtractor().isNull());
  }
  // A second start is refused by the manager (registering the built-in
  // module comes first) and reported as a failed start, while the
  // interpreter keeps running.
  try {
    python.initialisePython();
    FAIL() << "started twice";
  } catch (const MethodRuntimeError& e) {
    // The underlying reason follows the full stop directly, and the hint about VQ_PYTHONHOME is
    // absent because this time the library was found.
    EXPECT_STREQ(e.what(), "Could not initialise the Python plugin.Python Manager already initialized\n");
  }
  EXPECT_TRUE(python.isStarted());
}

TEST(VeloqPython, APluginsPathPutsItsDirectoriesBeforeTheDefault) {
  VeloqPython& python = VeloqPython::instance();
  // The default depends on the environment the test happens to run in, so the later expectations
  // are built from this value instead of a literal path.
  std::string defaultPath = python.addDefaultPythonPath({});
  EXPECT_FALSE(defaultPath.empty());
  EXPECT_EQ(python.addDefaultPythonPath({"/x"}), "/x:" + defaultPath);
  // Each non-empty directory is followed by a colon and the empty one is dropped, giving "/a:/b:"
  // before the default and not "/a::/b:".
  EXPECT_EQ(python.addDefaultPythonPath({"/a", "", "/b"}), "/a:/b:" + defaultPath);
  EXPECT_EQ(python.addDefaultPythonPath({"/a"}).find("::"), std::string::npos);
  // EXPECT_STREQ tells a null pointer from an empty string, so PYTHONPATH has to be defined and
  // empty here, not merely unset.
  EXPECT_STREQ(::getenv("PYTHONPATH"), "");
}

namespace conn = com::tarnwell::connectivity10_11_1;

// {"eplPlugins": {"p": entry}}
conn::map_t withPlugin(conn::data_t&& entry) {
  conn::map_t plugins;
  plugins[conn::data_t("p")] = std::move(entry);
  conn::map_t configuration;
  configuration[conn::data_t("eplPlugins")] = conn::data_t(std::move(plugins));
  return configuration;
}

// A readable regular file (this test program), for entries that must get
// past the check that the plug-in's source can be read.
const char* const kReadableSource = "/proc/self/exe";

// Leaving out the class makes the entry incomplete, and configAsText puts a string where a map is
// required. With configAsText false there is no config element, which the case that defines the
// plug-in shows to be allowed.
conn::map_t entry(bool withClass, bool configAsText = false, const char* file = kReadableSource) {
  conn::map_t e;
  e[conn::data_t("pythonFile")] = conn::data_t(file);
  conn::list_t path;
  path.push_back(conn::data_t("/x"));
  e[conn::data_t("pythonPath")] = conn::data_t(std::move(path));
  if (withClass) e[conn::data_t("class")] = conn::data_t("P");
  if (configAsText) e[conn::data_t("config")] = conn::data_t("text");
  return e;
}

// The number of entries left in the live section.
size_t leftIn(conn::map_t& configuration) {
  return configuration.find(conn::data_t("eplPlugins"))->second.apply_visitor(
      conn::details::MapExtractor("%s")).size();
}

TEST(VeloqPython, ConfigurationDefinesPythonPluginsAndRefusesBadEntries) {
  Environment missing("/nonexistent-python-home", none, none, none);  // a lazy start fails at once
  VeloqPython& python = VeloqPython::instance();
  struct Case {
    const char* what;
    conn::map_t configuration;
    // True allows plug-ins without a start being tried, false refuses them, and no value makes the
    // first Python entry start the interpreter, which fails under this home.
    std::optional<bool> pythonSupport;
    const char* failure;
    // Whether parseConfig took the entry out of the section. It stays at 1 when the entry is
    // refused before its source file is checked or is no Python plug-in, and drops to 0 for a
    // disabled, unreadable or defined one.
    size_t left;
  } cases[] = {
      {"not a map", conn::map_t(), true, "eplPlugins configuration must be a map not a string", 0},
      {"disabled", withPlugin(conn::data_t(entry(true))), false,
       "Attempting to load a python pluging when python support is disabled: p", 0},
      {"no class", withPlugin(conn::data_t(entry(false))), true, "eplPlugins/p missing required configuration element class",
       1},
      {"config as text", withPlugin(conn::data_t(entry(true, true))), true,
       "eplPlugins plugin config must be a map not a string", 1},
      {"lazy start without a library", withPlugin(conn::data_t(entry(true))), std::nullopt,
       "Could not initialise the Python plugin. Set VQ_PYTHONHOME to the location of python\n", 1},
      {"not a Python plug-in", withPlugin(conn::data_t(conn::map_t())), false, "", 1},
      {"no such file", withPlugin(conn::data_t(entry(true, false, "/nonexistent/p.py"))), true,
       "Failed to load Python plugin p: eplPlugins/p pythonFile \"/nonexistent/p.py\" cannot be read: No such file or "
       "directory",
       0},
      {"a folder", withPlugin(conn::data_t(entry(true, false, "/tmp"))), true,
       "Failed to load Python plugin p: eplPlugins/p pythonFile \"/tmp\" cannot be read: it is not a regular file", 0},
      {"defined", withPlugin(conn::data_t(entry(true))), true, "", 0},
  };
  // Set separately because withPlugin() can only build a section that is a map.
  cases[0].configuration[conn::data_t("eplPlugins")] = conn::data_t("text");
  ZavuvivivuPythonPluginType::definitions.clear();
  for (Case& c : cases) {
    std::string failure;
    try {
      python.parseConfig(c.configuration, c.pythonSupport);
    } catch (const std::exception& e) {
      failure = e.what();
    }
    EXPECT_EQ(failure, c.failure) << c.what;
    // The first case's section is text, so it has no entries for leftIn() to count.
    if (&c != &cases[0]) {
      EXPECT_EQ(leftIn(c.configuration), c.left) << c.what;
    }
  }
  // Fatal on failure, because at() below would throw for a missing name.
  ASSERT_EQ(ZavuvivivuPythonPluginType::definitions.count("p"), 1u);
  EXPECT_EQ(ZavuvivivuPythonPluginType::definitions.at("p").path, python.addDefaultPythonPath({"/x"}));
  ZavuvivivuPythonPluginType::definitions.clear();
  conn::map_t nothing;
  // A configuration without the eplPlugins section is accepted, so the section is optional.
  EXPECT_NO_THROW(python.parseConfig(nothing, true));
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
