// What the adapter library's Java benchmarks share: a virtual machine that
// the library starts itself, as in an adapter, from a scratch installation
// (VELOQ_HOME holding the framework's archive, the JDK's virtual machine
// beside it), and Java transports and codecs of the test plug-ins' archive.
// One per benchmark program, made before the first benchmark runs.
#ifndef BENCH_VUD_JAVAPLUGINBENCH_H
#define BENCH_VUD_JAVAPLUGINBENCH_H

#include <jni.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "JAPIOld.h"
#include "JCodec.h"
#include "JTransport.h"
#include "tests/support/JavaHomeSupport.h"
#include "tests/support/PluginTestSupport.h"
#include "vqiaf/VQ_NormalisedEvent.h"
#include "vqiaf/VUD_Log.h"

namespace vqiaf_bench {

class JavaPlugins {
 public:
  // Sets the adapter library up for C plug-ins too, with or without Java.
  JavaPlugins() {
    VUD_LogSetup(5, "/dev/null", 0, 1);  // errors only: the log is not what is measured
    VQ_NormalisedEvent_globalInit();
    m_failure = vqiaf_test::whyNoJvm(VQ_TEST_LIBJVM);
    if (!m_failure.empty()) return;
    char pattern[] = "/tmp/vq_javapluginbenchXXXXXX";
    m_folder = ::mkdtemp(pattern);
    ::setenv("VELOQ_HOME", vqiaf_test::makeJavaHome(m_folder, VQ_VUD_EXTENSION_JAR, VQ_TEST_LIBJVM).c_str(), 1);
    ::unsetenv("VELOQ_VUD_CLASSPATH");
    ::unsetenv("CLASSPATH");
  }
  ~JavaPlugins() {
    if (!m_folder.empty()) std::filesystem::remove_all(m_folder);
  }
  JavaPlugins(const JavaPlugins&) = delete;
  JavaPlugins& operator=(const JavaPlugins&) = delete;

  // Why the benchmarks cannot run, or "".
  const std::string& failure() const { return m_failure; }

  // A Java transport or codec of the test plug-ins; null with failure() set
  // when it cannot be made. The first one starts the virtual machine.
  VQ_EventTransport* transport(const char* className, vqiaf_test::PropertyList::Pairs properties = {}) {
    vqiaf_test::PropertyList list(std::move(properties));
    int32_t code = 0;
    char* text = nullptr;
    VQ_EventTransport* made =
        JTransport_ctor(className, list.get(), &code, &text, VQ_VUD_TEST_PLUGINS_JAR, className, &m_config);
    if (made == nullptr) m_failure = text == nullptr ? "no transport" : text;
    std::free(text);
    return made;
  }
  VQ_EventCodec* codec(const char* className) {
    vqiaf_test::PropertyList none(vqiaf_test::PropertyList::Pairs{});
    int32_t code = 0;
    char* text = nullptr;  // the library's own
    VQ_EventCodec* made =
        JCodec_ctor(className, none.get(), &code, &text, VQ_VUD_TEST_PLUGINS_JAR, className, &m_config);
    if (made == nullptr) m_failure = text == nullptr ? "no codec" : text;
    return made;
  }

 private:
  std::string m_failure;
  std::string m_folder;
  VUD_TimestampConfig m_config{0, 0, 0, 0, 0, 5};
};

}  // namespace vqiaf_bench

#endif
