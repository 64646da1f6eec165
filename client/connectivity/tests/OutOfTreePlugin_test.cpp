// Installs the build into a scratch prefix and builds from that prefix alone
// (the CMake package for C++, pkg-config for C): tiny plug-ins, loaded and run
// against stand-in hosts; tiny engine clients, run; and every installed
// header on its own, in the language standards the README states.
#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "PluginLogCapture.h"
#include "StandInPluginHost.h"
#include "testsupport/CPluginLibrary.h"
#include "testsupport/RecordingEnvironment.h"
#include "connectivity/trw_plugin.h"
#include "eplplugin/vq_cplugin.h"

extern char** environ;

namespace com::veloq::zavuvivivu::testsupport {
namespace {

namespace cx = com::tarnwell::connectivity10_11_1;

// Runs argv (no shell) with extra environment entries; answers the exit
// status and leaves standard output and error in output.
int run(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv, std::string& output,
        const std::string& outputFile) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> envText(extraEnv);
  for (char** e = environ; *e != nullptr; ++e) envText.emplace_back(*e);
  std::vector<char*> env;
  for (std::string& e : envText) env.push_back(e.data());
  env.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid;
  int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    output = "cannot start " + argv[0];
    return -1;
  }
  int status = 0;
  waitpid(pid, &status, 0);
  std::ifstream in(outputFile);
  std::stringstream text;
  text << in.rdbuf();
  output = text.str();
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class OutOfTreePluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vq_outoftree_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    scratch = pattern;
    prefix = scratch + "/prefix";
    ASSERT_EQ(step({VQ_CMAKE_COMMAND, "--install", VQ_BUILD_DIR, "--prefix", prefix}), 0) << output;
  }
  void TearDown() override { std::filesystem::remove_all(scratch); }

  int step(const std::vector<std::string>& argv, const std::vector<std::string>& env = {}) {
    return run(argv, env, output, scratch + "/step.log");
  }

  // Configures the out-of-tree project in build against the prefix, with
  // warnings failing it as they fail this build.
  int configure(const std::string& build) {
    return step({VQ_CMAKE_COMMAND, "-S", VQ_PLUGIN_SOURCE_DIR, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
                 "-DCMAKE_PREFIX_PATH=" + prefix, std::string("-DVQ_WARNINGS_AS_ERRORS=") + VQ_WARNINGS_AS_ERRORS});
  }

  // The compiler flags pkg-config gives for vqclient from the prefix.
  std::vector<std::string> pkgConfigFlags() {
    EXPECT_EQ(step({VQ_PKG_CONFIG, "--cflags", "--libs", "vqclient"}, {pkgConfigPath()}), 0) << output;
    std::vector<std::string> flags;
    std::istringstream words(output);
    for (std::string flag; words >> flag;) flags.push_back(flag);
    return flags;
  }
  std::string pkgConfigPath() const { return "PKG_CONFIG_PATH=" + prefix + "/" + VQ_INSTALL_LIBDIR + "/pkgconfig"; }
  // Builds the C source (below the plug-in sources) into the shared library
  // name in the scratch folder with the pkg-config flags; its path.
  std::string buildCLibrary(const char* source, const char* name) {
    std::vector<std::string> compile = {VQ_C_COMPILER, "-std=c17", "-Wall", "-Wextra", "-Wpedantic", "-Werror",
                                        "-shared", "-fPIC", std::string(VQ_PLUGIN_SOURCE_DIR) + "/" + source, "-o",
                                        scratch + "/" + name};
    for (const std::string& flag : pkgConfigFlags()) compile.push_back(flag);
    EXPECT_EQ(step(compile), 0) << output;
    return scratch + "/" + name;
  }
  // Runs a program linked against the prefix's libraries.
  int runInstalled(const std::string& program) {
    return step({program}, {"LD_LIBRARY_PATH=" + prefix + "/" + VQ_INSTALL_LIBDIR});
  }

  // Loads the plug-in and runs its plugin_run against the stand-ins.
  void loadAndRun(const std::string& library) {
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    auto pluginRun = reinterpret_cast<int (*)(void*, void*)>(dlsym(handle, "plugin_run"));
    ASSERT_NE(pluginRun, nullptr);
    pluginHost.subscribedChannels.insert("ticks");
    EXPECT_EQ(pluginRun(&connectivityHost, &pluginHost), 0);
    dlclose(handle);
  }

  std::string scratch;
  std::string prefix;
  std::string output;
  // The engine's connectivity host, whose chain managers "oot-manager" and
  // "c-manager" make the plug-ins' chains with the test library's transports.
  static std::string hostConfiguration() {
    const std::string lib = pluginLibraryEntry(CPluginLibrary(VQ_TEST_PLUGIN_DIR).path);
    return "chainLinkPlugins:\n"
           "  ootTransport: {" + lib + ", class: Managed}\n"
           "  cTransport: {" + lib + ", class: Managed}\n"
           "dynamicChainManagers:\n"
           "  oot-manager: {transport: ootTransport}\n"
           "  c-manager: {transport: cTransport}\n";
  }

  PluginLogCapture log;
  RecordingEnvironment environment;
  ConnectivityHostScope scope{hostConfiguration(), environment};
  cx::ConnectivityManager& connectivityHost = ConnectivityHostScope::manager();
  CPluginLibrary library{VQ_TEST_PLUGIN_DIR};
  StandInPluginHost pluginHost;
};

TEST_F(OutOfTreePluginTest, CxxPluginBuiltWithTheCMakePackageLoadsAndRuns) {
  const std::string build = scratch + "/cxx";
  ASSERT_EQ(configure(build), 0) << output;
  ASSERT_EQ(step({VQ_CMAKE_COMMAND, "--build", build}), 0) << output;
  library.clear();
  loadAndRun(build + "/libcxxplugin.so");
  EXPECT_EQ(library.calls(),
            "create-transport ootTransport.oot;factory oot-factory;setNextTowardsHost ootTransport.oot;"
            "start ootTransport.oot;shutdown ootTransport.oot;destroy ootTransport.oot;");
  EXPECT_TRUE(connectivityHost.chainsById.empty());
  ASSERT_EQ(pluginHost.sentEvents.size(), 1u);
  EXPECT_EQ(pluginHost.sentEvents[0].type(), trw_map);
  EXPECT_EQ(log.messages("INFO"), std::vector<std::string>{"out-of-tree C++ plug-in ran"});
}

// What the out-of-tree codec hands on towards the transport.
std::vector<std::string> sdkCodecOutput;
trw_error_t keepTowardsTransport(trw_plugin_t, trw_underlying_message_t* first, trw_underlying_message_t* last) {
  for (; first != last; ++first) {
    sdkCodecOutput.push_back(first->payload.tag == trw_string ? first->payload.payload.string : "?");
  }
  return 0;
}

TEST_F(OutOfTreePluginTest, SdkCodecBuiltWithTheCMakePackageExportsItsFamilyAndConverts) {
  const std::string build = scratch + "/sdk";
  ASSERT_EQ(configure(build), 0) << output;
  ASSERT_EQ(step({VQ_CMAKE_COMMAND, "--build", build, "--target", "sdkcodec"}), 0) << output;
  const std::string library = build + "/libsdkcodec.so";
  ASSERT_EQ(step({"nm", "-D", "--defined-only", library}), 0) << output;
  std::istringstream lines(output);
  int exported = 0;
  for (std::string line; std::getline(lines, line); ++exported) {
    EXPECT_NE(line.find("trw_"), std::string::npos) << line;
    EXPECT_EQ(line.rfind("_OutOfTreeUpperCodec"), line.size() - std::strlen("_OutOfTreeUpperCodec")) << line;
  }
  EXPECT_EQ(exported, 12);
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the codec is built without AddressSanitizer over this build's instrumented SDK";
#endif
  void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  auto symbol = [&](const char* prefix) { return dlsym(handle, (std::string(prefix) + "OutOfTreeUpperCodec").c_str()); };
  EXPECT_EQ(reinterpret_cast<trw_plugin_api_version_t>(symbol(TRW_ENTRY_API_VERSION))(), 4u);
  cx::data_t config(cx::map_t{{cx::data_t("fields"), cx::data_t("payload")}});
  trw_plugin_t codec = reinterpret_cast<trw_plugin_create_t>(symbol(TRW_ENTRY_CREATE))("upper", "oot", config.raw(),
                                                                                       &connectivityHost, nullptr);
  ASSERT_NE(codec, nullptr);
  EXPECT_EQ(reinterpret_cast<trw_plugin_set_next_t>(symbol(TRW_ENTRY_SET_NEXT_TOWARDS_TRANSPORT))(
                codec, nullptr, &keepTowardsTransport),
            0);
  trw_underlying_message_t message{cx::data_t("abc").release(), {nullptr}};
  EXPECT_EQ(reinterpret_cast<trw_plugin_send_batch_t>(symbol(TRW_ENTRY_SEND_TOWARDS_TRANSPORT))(codec, &message,
                                                                                               &message + 1),
            0);
  EXPECT_EQ(sdkCodecOutput, std::vector<std::string>{"ABC"});
  cx::data_t released(std::move(message.payload));
  EXPECT_EQ(reinterpret_cast<trw_plugin_call_t>(symbol(TRW_ENTRY_DESTROY))(codec), 0);
  dlclose(handle);
}

TEST_F(OutOfTreePluginTest, CPluginBuiltWithPkgConfigLoadsAndRuns) {
  const std::string path = buildCLibrary("c_plugin.c", "libcplugin.so");
  ASSERT_FALSE(HasFailure());
  library.clear();
  loadAndRun(path);
  EXPECT_EQ(library.calls(),
            "create-transport cTransport.c-oot;factory c-factory;setNextTowardsHost cTransport.c-oot;"
            "shutdown cTransport.c-oot;destroy cTransport.c-oot;");
  EXPECT_TRUE(connectivityHost.chainsById.empty());
  ASSERT_EQ(pluginHost.sentEvents.size(), 1u);
  EXPECT_STREQ(pluginHost.sentEvents[0].raw().payload.string, "Tick(\"A\",11)");
  EXPECT_EQ(log.messages("INFO"), std::vector<std::string>{"out-of-tree C plug-in ran"});
}

TEST_F(OutOfTreePluginTest, ROZCPluginBuiltWithPkgConfigHandsOverItsMethodTable) {
  // The engine's side is not in this program: the library's entry points are
  // called as the engine calls them before any host function is needed.
  const std::string path = buildCLibrary("roz_c_plugin.c", "librozcplugin.so");
  ASSERT_FALSE(HasFailure());
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  auto version = reinterpret_cast<VQ_PluginVersionFunction>(dlsym(handle, "PluginVersion"));
  auto capabilities = reinterpret_cast<VQ_PluginGetCapabilitiesFunction>(dlsym(handle, "PluginGetCapabilities"));
  auto init = reinterpret_cast<VQ_InitLibraryFunction>(dlsym(handle, "InitLibrary"));
  auto shutdown = reinterpret_cast<VQ_ShutdownLibraryFunction>(dlsym(handle, "ShutdownLibrary"));
  ASSERT_TRUE(version != nullptr && capabilities != nullptr && init != nullptr && shutdown != nullptr);
  uint32_t reported = 0;
  EXPECT_EQ(version(nullptr, &reported), 0);
  EXPECT_EQ(reported, VQ_PLUGIN_C_API_VERSION);
  EXPECT_EQ(capabilities(nullptr), VQ_CAPABILITY_NON_BLOCKING | VQ_CAPABILITY_CURRENT_API);
  uint32_t engineVersion = VQ_PLUGIN_C_API_VERSION, count = 0;
  VQ_Function* table = nullptr;
  EXPECT_EQ(init(nullptr, &engineVersion, &count, &table), VQ_ERROR_NONE);
  ASSERT_EQ(count, 1u);
  EXPECT_STREQ(table[0].name, "twice");
  EXPECT_EQ(table[0].paramCount, 1u);
  EXPECT_STREQ(table[0].paramTypes[0], "integer");
  EXPECT_STREQ(table[0].returnType, "integer");
  EXPECT_EQ(shutdown(nullptr), VQ_ERROR_NONE);
  dlclose(handle);
}

TEST_F(OutOfTreePluginTest, EngineClientsBuiltWithTheCMakePackageAndWithPkgConfigRun) {
  // The C++ client through find_package(veloq), the C one through pkg-config:
  // each makes an event and gets the library's answer to a refused
  // connection.
  const std::string build = scratch + "/cxx";
  ASSERT_EQ(configure(build), 0) << output;
  ASSERT_EQ(step({VQ_CMAKE_COMMAND, "--build", build, "--target", "cxxclient"}), 0) << output;
  std::vector<std::string> compile = {VQ_C_COMPILER, "-std=c17", "-Wall", "-Wextra", "-Wpedantic", "-Werror",
                                      VQ_PLUGIN_SOURCE_DIR "/c_client.c", "-o", scratch + "/cclient"};
  for (const std::string& flag : pkgConfigFlags()) compile.push_back(flag);
  ASSERT_EQ(step(compile), 0) << output;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // Under ThreadSanitizer a library's instrumented copy of an inline
  // function (std::string's) serves an uninstrumented library's start-up
  // before the run-time is up, and the client dies in it.
  GTEST_SKIP() << "the clients are built without this build's sanitizer, whose run-time must come first in a "
                  "process that loads this build's libraries";
#endif
  for (const std::string& client : {build + "/cxxclient", scratch + "/cclient"}) {
    EXPECT_EQ(runInstalled(client), 0) << client << ": " << output;
    EXPECT_NE(output.find("event Tick(\"A\",11) on ticks\n"), std::string::npos) << client << ": " << output;
    EXPECT_NE(output.find("refused: host name cannot be null\n"), std::string::npos) << client << ": " << output;
  }
}

// Whether the README's rule makes header (a path below include/) a C header.
bool isCHeader(const std::filesystem::path& header) {
  const std::string name = header.filename().string();
  return name.rfind("vq_", 0) == 0 || name.rfind("trw_", 0) == 0 || name == "engine_client.h";
}

TEST_F(OutOfTreePluginTest, EveryInstalledHeaderCompilesAloneInItsStandards) {
  // A header that needs one that is not installed, or another included
  // before it, fails here; warnings count as failures.
  namespace fs = std::filesystem;
  const fs::path include = prefix + "/include";
  std::vector<fs::path> headers;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(include)) {
    if (entry.is_regular_file() && entry.path().extension() == ".h") headers.push_back(entry.path());
  }
  ASSERT_FALSE(headers.empty());
  int cHeaders = 0;
  for (const fs::path& header : headers) {
    const std::string relative = fs::relative(header, include).string();
    const std::string check = scratch + "/header_check";
    std::ofstream(check + ".c") << "#include \"" << relative << "\"\ntypedef int header_check;\n";
    fs::copy_file(check + ".c", check + ".cpp", fs::copy_options::overwrite_existing);
    struct Language {
      const char* compiler;
      const char* standard;
      std::string source;
    };
    std::vector<Language> languages = {{VQ_CXX_COMPILER, "-std=c++20", check + ".cpp"}};
    if (isCHeader(header)) {
      languages.push_back({VQ_C_COMPILER, "-std=c17", check + ".c"});
      ++cHeaders;
    }
    for (const Language& language : languages) {
      EXPECT_EQ(step({language.compiler, language.standard, "-Wall", "-Wextra", "-Wpedantic", "-Werror", "-fsyntax-only",
                      "-I" + include.string(), language.source}),
                0)
          << relative << " (" << language.standard << "): " << output;
    }
  }
  EXPECT_GT(cHeaders, 0);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu::testsupport
