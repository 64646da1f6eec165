// The connectivity-chain plug-in imported by a monitor in a started engine
// whose host has dynamic chain definitions over the C test library's echo
// transport: chains made, found, named and destroyed from ROZ, a chain whose
// start fails left nowhere, and the host's and the plug-in's refusals as
// ROZ exceptions. One engine life per child process.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "connectivity/tests/HostTestConfig.h"
#include "core/ZavuvivivuImplementation.h"
#include "execution/Context.h"
#include "testsupport/CPluginLibrary.h"
#include "testsupport/EngineLifecycle.h"
#include "testsupport/FunctionExecutor.h"
#include "vqcommon/vq_library.h"
#include "vqcommon/vq_memory.h"

namespace com::veloq::zavuvivivu {
namespace {

namespace hosttest = com::tarnwell::connectivity10_11_1::hosttest;
using testsupport::EngineLifecycle;
using Lines = std::vector<std::string>;

// What a monitor importing the plug-in prints when its onload runs body.
Lines run(const std::string& body) {
  ::testing::internal::CaptureStdout();
  std::vector<std::string> warnings, errors;
  EngineLifecycle::engine().injectMonitor(
      ("monitor ChainLink {\n  import \"ChainLinkPlugin\" as cl;\n  action onload() {\n" + body + "\n  }\n}\n").c_str(),
      warnings, errors, "chainlink.mon");
  testsupport::runOn(*Context::getMainContext(), [](Context*) {});
  testsupport::waitUntilIdle(*Context::getMainContext());
  std::istringstream in(::testing::internal::GetCapturedStdout());
  EXPECT_TRUE(errors.empty()) << errors.front();
  Lines out;
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

TEST(ChainLinkEngineTest, MonitorsMakeFindNameAndDestroyDynamicChains) {
  VQ_ENGINE_LIFE({
    void* handle = nullptr;  // kept for the process
    vq_free(vq_loadLibraryUTF8(&handle, VQ_PLUGIN_DIRECTORY "/libChainLinkPlugin.so"));
    EngineLifecycle life;
    const std::string lib = testsupport::pluginLibraryEntry(testsupport::CPluginLibrary(VQ_TEST_PLUGIN_DIR).path);
    life.config().configuration = hosttest::yamlMap("chainLinkPlugins:\n"
                                                    "  t: {" + lib + ", class: Echo}\n"
                                                    "  bad: {" + lib + ", class: StartFails}\n"
                                                    "dynamicChains:\n"
                                                    "  loop: [veloq.eventString, t]\n"
                                                    "  failing: [veloq.eventString, bad, t]\n");
    life.startConnected();
    if (::testing::Test::HasFatalFailure()) return;
    const Lines printed = run(
        "    dictionary<string, string> none := new dictionary<string, string>;\n"
        "    chunk c := cl.createDynamicChain(\"dyn1\", [\"in1\"], \"loop\", none, \"\");\n"
        "    print cl.getChainId(c);\n"
        "    print cl.getChainId(cl.getChainById(\"dyn1\"));\n"
        "    print cl.getChainId(cl.getChainByChannel(\"in1\", \"TOWARDS_TRANSPORT\"));\n"
        "    try { chunk x := cl.getChainByChannel(\"in1\", \"towards_host\"); }\n"
        "    catch (com.veloq.exceptions.Exception e) { print e.getMessage(); }\n"
        "    try { chunk y := cl.createDynamicChain(\"dyn1\", [\"in2\"], \"loop\", none, \"\"); }\n"
        "    catch (com.veloq.exceptions.Exception e) { print \"duplicate refused\"; }\n"
        "    try { chunk z := cl.createDynamicChain(\"dyn2\", new sequence<string>, \"nope\", none, \"\"); }\n"
        "    catch (com.veloq.exceptions.Exception e) { print e.getMessage(); }\n"
        "    try { chunk f := cl.createDynamicChain(\"dyn3\", new sequence<string>, \"failing\", none, \"\"); }\n"
        "    catch (com.veloq.exceptions.Exception e) { print \"start failed\"; }\n"
        "    cl.destroyChain(c);\n"
        "    try { chunk gone := cl.getChainById(\"dyn1\"); }\n"
        "    catch (com.veloq.exceptions.Exception e) { print e.getMessage(); }\n"
        "    cl.onApplicationInitialized();\n"
        "    try { cl.onApplicationInitialized(); }\n"
        "    catch (com.veloq.exceptions.Exception e) { print e.getMessage(); }");
    EXPECT_EQ(printed,
              (Lines{"dyn1", "dyn1", "dyn1", "Invalid direction towards_host specified (in plugin method getChainByChannel)",
                     "duplicate refused", "Unknown dynamicChain nope (in plugin method createDynamicChain)",
                     "start failed",
                     "Connectivity chain instance with id \"dyn1\" does not exist (in plugin method getChainById)",
                     "Connectivity: onApplicationInitialized called more than once (in plugin method "
                     "onApplicationInitialized)"}))
        << life.log().text();
    EXPECT_FALSE(hosttest::hasChain("dyn1"));
    EXPECT_FALSE(hosttest::hasChain("dyn2")) << "nothing made for an unknown definition";
    EXPECT_FALSE(hosttest::hasChain("dyn3")) << "a chain whose start failed is destroyed";
    life.release();
  });
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
