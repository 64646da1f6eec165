// An installed program finds its installation from its own path: the folder
// above its "bin/" when that folder holds "lib/vq-util.jar", nothing for a
// program of the build tree or a path that does not exist. A VELOQ_HOME
// relative to the working folder is made absolute.
#include "server/InstallationHome.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace com::veloq::zavuvivivu {
namespace {

namespace fs = std::filesystem;

class InstallationHomeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() / ("vq-installation-home-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "prefix" / "bin");
    fs::create_directories(root / "prefix" / "lib");
    std::ofstream(root / "prefix" / "bin" / "zavuvivivu") << "program";
    std::ofstream(root / "prefix" / "lib" / "vq-util.jar") << "archive";
    // A build tree: the program two folders below, no archive above it.
    fs::create_directories(root / "build" / "engine" / "server");
    fs::create_directories(root / "build" / "lib");
    std::ofstream(root / "build" / "lib" / "vq-util.jar") << "archive";
    std::ofstream(root / "build" / "engine" / "server" / "zavuvivivu") << "program";
  }
  void TearDown() override { fs::remove_all(root); }
  fs::path root;
};

TEST_F(InstallationHomeTest, OnlyAnInstalledProgramHasAHome) {
  const fs::path prefix = fs::canonical(root / "prefix");
  fs::create_directories(root / "links");
  fs::create_symlink(prefix / "bin" / "zavuvivivu", root / "links" / "zavuvivivu");
  const struct {
    fs::path program;
    std::string home;
  } cases[] = {
      {prefix / "bin" / "zavuvivivu", prefix.string()},
      {prefix / "bin" / ".." / "bin" / "zavuvivivu", prefix.string()},
      // A link elsewhere to the installed program still finds its installation.
      {root / "links" / "zavuvivivu", prefix.string()},
      {root / "build" / "engine" / "server" / "zavuvivivu", ""},
      {prefix / "bin" / "absent", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(installationHome(c.program.string()), c.home) << c.program;
}

TEST_F(InstallationHomeTest, AHomeNeedsItsJavaArchive) {
  fs::remove(root / "prefix" / "lib" / "vq-util.jar");
  EXPECT_EQ(installationHome((root / "prefix" / "bin" / "zavuvivivu").string()), "");
}

// The Java start names the logging configuration below VELOQ_HOME as a
// file: URL: a relative VELOQ_HOME made it "file:///build/etc/...", which
// the JVM could not read.
TEST_F(InstallationHomeTest, ARelativeHomeIsMadeAbsoluteAndAnAbsoluteOneIsKept) {
  const char* const before = std::getenv("VELOQ_HOME");
  const std::string saved = before != nullptr ? before : "";
  const std::string here = fs::current_path().string();
  const struct {
    std::string given;
    std::string adopted;
  } cases[] = {
      {"build", here + "/build"},
      {"./build/../build/", here + "/build/"},
      {"/opt/veloq", "/opt/veloq"},
  };
  for (const auto& c : cases) {
    ::setenv("VELOQ_HOME", c.given.c_str(), 1);
    adoptInstallationHome();
    EXPECT_STREQ(std::getenv("VELOQ_HOME"), c.adopted.c_str()) << c.given;
  }
  if (before != nullptr) {
    ::setenv("VELOQ_HOME", saved.c_str(), 1);
  } else {
    ::unsetenv("VELOQ_HOME");
  }
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
