#include "connectivity/CPluginBase.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "connectivity/CPlugin.h"
#include "connectivity/vq_version.h"
#include "testsupport/CPluginLibrary.h"
#include "testsupport/EngineLogScope.h"
#include "testsupport/ScratchDirectory.h"

namespace com::tarnwell::connectivity10_11_1 {
namespace {

using com::veloq::logging::LoggingService;
using com::veloq::zavuvivivu::testsupport::ConnectivityHostScope;
using com::veloq::zavuvivivu::testsupport::CPluginLibrary;
using com::veloq::zavuvivivu::testsupport::EngineLogScope;

// The engine's log at DEBUG, then the host whose logger writes into it.
struct LoadingScope {
  EngineLogScope log{LoggingService::DEBUG};
  ConnectivityHostScope host;
  CPluginLibrary library{VQ_TEST_PLUGIN_DIR};
};

uint64_t uses(const std::string& pluginName) {
  auto entry = CPluginBase::dllMap.find(pluginName);
  return entry == CPluginBase::dllMap.end() ? 0 : entry->second.first;
}

// The failure of checking className in the test library under plug-in "p"
// ("" when it passes).
std::string versionFailure(const CPluginLibrary& library, const std::string& className) {
  try {
    CPluginBase base(internal::pluginLogger("p", "c1"), "p", className, CPluginBase::openDll(library.path, "p"));
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "";
}

TEST(CPluginBaseLoadingTest, TheLibraryPathAlwaysAddsASlashAfterTheDirectory) {
  EXPECT_EQ(CPluginBase::libraryPath("Foo", "/opt/x"), "/opt/x/libFoo.so");
  EXPECT_EQ(CPluginBase::libraryPath("Foo", "/opt/x/"), "/opt/x//libFoo.so");
  EXPECT_EQ(CPluginBase::libraryPath("Foo", nullptr), "libFoo.so");
}

TEST(CPluginBaseLoadingTest, AMissingLibraryNamesThePathThePluginAndTheLoadersText) {
  LoadingScope scope;
  const std::string path = CPluginBase::libraryPath("Foo", "/opt/x/");
  try {
    CPluginBase::openDll(path, "p");
    FAIL() << "opened " << path;
  } catch (const std::runtime_error& e) {
    const std::string lead = "Error while opening: /opt/x//libFoo.so or a library it depends on for the plug-in: p: ";
    const std::string text = e.what();
    ASSERT_EQ(text.compare(0, lead.size(), lead), 0) << text;
    EXPECT_NE(text.find("libFoo.so", lead.size()), std::string::npos) << "the loader's own text follows: " << text;
  }
  EXPECT_EQ(uses("p"), 0u);
  EXPECT_EQ(scope.log.log.linesStartingWith("Connectivity plug-ins: Load"),
            std::vector<std::string>{"Connectivity plug-ins: Loading C++ plugin from path /opt/x//libFoo.so"});
}

// An installed server's shipped plug-ins are in its tree's lib/: a bare
// name the library path does not hold is opened from $VELOQ_HOME/lib/, and
// without VELOQ_HOME it stays a failure that names the bare name.
TEST(CPluginBaseLoadingTest, ABareNameOutsideTheLibraryPathIsOpenedFromTheInstallationsLib) {
  LoadingScope scope;
  com::veloq::zavuvivivu::testsupport::ScratchDirectory home("vq_home_");
  std::filesystem::create_directory(home.path() + "/lib");
  std::filesystem::create_symlink(scope.library.path, home.path() + "/lib/libvqhomeonly.so");
  const char* before = std::getenv("VELOQ_HOME");
  const std::string kept = before != nullptr ? before : "";
  ::unsetenv("VELOQ_HOME");
  try {
    CPluginBase::openDll("libvqhomeonly.so", "p");
    ADD_FAILURE() << "opened without VELOQ_HOME";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Error while opening: libvqhomeonly.so or a library it depends on", 0), 0u)
        << e.what();
  }
  ::setenv("VELOQ_HOME", home.path().c_str(), 1);
  EXPECT_NE(CPluginBase::openDll("libvqhomeonly.so", "p"), nullptr);
  EXPECT_EQ(uses("p"), 1u);
  const std::vector<std::string> loaded = scope.log.log.linesStartingWith("Connectivity plug-ins: Loaded");
  EXPECT_EQ(loaded, std::vector<std::string>{"Connectivity plug-ins: Loaded C++ plugin from path libvqhomeonly.so"});
  CPluginBase::closeDll("p");
  if (before != nullptr) {
    ::setenv("VELOQ_HOME", kept.c_str(), 1);
  } else {
    ::unsetenv("VELOQ_HOME");
  }
}

TEST(CPluginBaseLoadingTest, ALibraryWhoseDependencyIsMissingNamesThePathThePluginAndTheLoadersText) {
  LoadingScope scope;
  const std::string path = CPluginBase::libraryPath("vqtestneedsabsent", VQ_TEST_PLUGIN_DIR);
  try {
    CPluginBase::openDll(path, "p");
    FAIL() << "opened " << path;
  } catch (const std::runtime_error& e) {
    const std::string lead = "Error while opening: " + path + " or a library it depends on for the plug-in: p: ";
    const std::string text = e.what();
    ASSERT_EQ(text.compare(0, lead.size(), lead), 0) << text;
    EXPECT_NE(text.find("libvqtestabsent.so", lead.size()), std::string::npos) << text;
  }
  EXPECT_EQ(uses("p"), 0u);
}

TEST(CPluginBaseLoadingTest, OneLibraryIsOpenedPerPluginNameAndCountedUntilItsLastUserIsGone) {
  LoadingScope scope;
  const std::string loading = "Connectivity plug-ins: Loading C++ plugin from path " + scope.library.path;
  const std::string loaded = "Connectivity plug-ins: Loaded C++ plugin from path " + scope.library.path;
  void* first = CPluginBase::openDll(scope.library.path, "p");
  void* second = CPluginBase::openDll("/a/path/never/looked/at.so", "p");
  EXPECT_EQ(first, second);
  EXPECT_EQ(uses("p"), 2u);
  EXPECT_EQ(scope.log.log.linesStartingWith("Connectivity plug-ins: Load"), (std::vector<std::string>{loading, loaded}));
  CPluginBase::closeDll("p");
  EXPECT_EQ(uses("p"), 1u);
  CPluginBase::closeDll("p");
  EXPECT_EQ(CPluginBase::dllMap.count("p"), 0u);
  CPluginBase::closeDll("p");  // an unknown name changes nothing

  EXPECT_EQ(CPluginBase::openDll(scope.library.path, "p"), first) << "never unloaded";
  EXPECT_EQ(scope.log.log.linesStartingWith("Connectivity plug-ins: Load"),
            (std::vector<std::string>{loading, loaded, loading, loaded}));
  EXPECT_EQ(scope.log.log.linesAt(LoggingService::INFO), (std::vector<std::string>{loaded, loaded}));
  CPluginBase::closeDll("p");
}

TEST(CPluginBaseLoadingTest, ConcurrentFirstOpensOfOneNameLoadItOnceAndShareTheHandle) {
  LoadingScope scope;
  constexpr int kThreads = 8;
  std::vector<void*> handles(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] { handles[i] = CPluginBase::openDll(scope.library.path, "p"); });
  }
  for (auto& thread : threads) thread.join();
  for (void* handle : handles) EXPECT_EQ(handle, handles[0]);
  EXPECT_EQ(uses("p"), static_cast<uint64_t>(kThreads));
  EXPECT_EQ(scope.log.log.linesStartingWith("Connectivity plug-ins: Loading").size(), 1u);
  for (int i = 0; i < kThreads; ++i) CPluginBase::closeDll("p");
  EXPECT_EQ(uses("p"), 0u);
}

TEST(CPluginBaseVersionTest, ClassesAreCheckedForTheirApiVersionAndReportTheirProductVersion) {
  struct Case {
    const char* className;
    std::string failure;
    const char* product;  // reported on the DEBUG line
  };
  const std::string expecting = std::string("Mismatched plugin API versions (expecting 0x4/") +
                                VQ_ZAVUVIVIVU_FULL_VERSION + " but plugin was compiled with ";
  const Case cases[] = {
      {"PassThrough", "", VQ_ZAVUVIVIVU_FULL_VERSION},
      {"NoProduct", "", "<pre-10.0.0>"},
      {"NullProduct", "", "<pre-10.0.0>"},
      {"Api3", expecting + "0x3/<pre-10.0.0>)", "<pre-10.0.0>"},
      {"Api10", expecting + "0xA/9.9.9.9)", "9.9.9.9"},
      {"NoApi", "Class: NoApi is not exported for the plug-in: p", VQ_ZAVUVIVIVU_FULL_VERSION},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.className);
    LoadingScope scope;
    EXPECT_EQ(versionFailure(scope.library, c.className), c.failure);
    const std::string line =
        std::string("<connectivity.p.c1> Loaded connectivity class p built against product API ") + c.product;
    EXPECT_EQ(scope.log.log.linesStartingWith("<connectivity.p.c1> Loaded").at(0), line);
    EXPECT_EQ(uses("p"), 0u) << "every use is given back, also by a failed check";
  }
}

TEST(CPluginBaseVersionTest, AClassTheLibraryDoesNotExportFailsAtItsFirstRequiredLookup) {
  LoadingScope scope;
  EXPECT_EQ(versionFailure(scope.library, "B"), "Class: B is not exported for the plug-in: p");
  const auto lookups = scope.log.log.linesStartingWith("<connectivity.p.c1> Error looking up ");
  ASSERT_EQ(lookups.size(), 2u) << "the product version, then the API version";
  EXPECT_EQ(lookups[1].rfind("<connectivity.p.c1> Error looking up trw_plugin_api_version_B: ", 0), 0u) << lookups[1];
  EXPECT_NE(lookups[1].find("trw_plugin_api_version_B", 60), std::string::npos) << "the loader's text: " << lookups[1];
}

}  // namespace
}  // namespace com::tarnwell::connectivity10_11_1
