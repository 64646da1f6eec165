// Imports of native plug-ins in a started engine: a monitor injected with
// an import of a library that is missing, refused or bound, as a client's
// injection meets it. The libraries are opened by path first so that the
// engine's load by name finds them.
#include <gtest/gtest.h>

#include <string>

#include "core/ZavuvivivuImplementation.h"
#include "testsupport/InjectionFixture.h"

namespace com::veloq::zavuvivivu {
namespace {

class PluginImportTest : public testsupport::InjectionFixture {
 protected:
  static void SetUpTestSuite() {
    InjectionFixture::SetUpTestSuite();
    for (const char* name : {"EplTestPlugin", "vqtestold_v91"})
      preloadLibrary(std::string(VQ_TEST_NATIVE_PLUGIN_DIR) + "/lib" + name + ".so");
  }

  // The errors of injecting a monitor that imports plugin and prints what
  // body (ROZ statements on the alias p) prints; printed receives those lines.
  Lines inject(const std::string& plugin, const std::string& body, Lines* printed = nullptr) {
    Lines errors;
    const Lines out = runImporting(plugin, "p", body, errors);
    if (printed != nullptr) *printed = out;
    return errors;
  }

  static bool mentions(const Lines& lines, const std::string& text) {
    for (const std::string& line : lines)
      if (line.find(text) != std::string::npos) return true;
    return false;
  }
};

TEST_F(PluginImportTest, AMissingLibraryFailsTheInjectionAndTheNextImportTriesAgain) {
  const std::string refusal =
      "Error initializing plugin Foo or a library it depends on because \"libFoo.so: cannot open shared object "
      "file: No such file or directory\"";
  for (int attempt = 0; attempt < 2; ++attempt) {
    const Lines errors = inject("Foo", "");
    EXPECT_TRUE(mentions(errors, refusal)) << (errors.empty() ? "no error" : errors.front());
    EXPECT_FALSE(declared(".plugins.Foo"));
  }
}

TEST_F(PluginImportTest, ARefusedVersionNamesBothVersions) {
  const Lines errors = inject("vqtestold_v91", "");
  EXPECT_TRUE(
      mentions(errors, "Library version 9.1 of plugin vqtestold_v91 is incompatible with plugin API version 9.0"))
      << (errors.empty() ? "no error" : errors.front());
  EXPECT_FALSE(declared(".plugins.vqtestold_v91"));
}

TEST_F(PluginImportTest, ABoundPluginsMethodsRunInTheInjectedMonitor) {
  Lines printed;
  const Lines errors =
      inject("EplTestPlugin", "    print p.add(40, 2).toString();\n    print p.greet(\"engine\");", &printed);
  ASSERT_TRUE(errors.empty()) << errors.front();
  EXPECT_EQ(printed, (Lines{"42", "hello engine"}));
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
