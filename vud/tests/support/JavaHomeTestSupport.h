// The adapter's Java virtual machine in tests: whether one can run here, and
// a scratch folder laid out as an installation for it to start from. The
// including test defines VQ_TEST_LIBJVM (the build's JDK library) and
// VQ_VUD_EXTENSION_JAR (the framework's jar).
#ifndef VQIAF_TESTS_SUPPORT_JAVAHOMETESTSUPPORT_H
#define VQIAF_TESTS_SUPPORT_JAVAHOMETESTSUPPORT_H

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace vqiaf_test {

// Why no Java virtual machine can run here; empty when one can.
inline std::string whyNoJvm() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return "no Java virtual machine in sanitizer builds";
#else
  if (::access(VQ_TEST_LIBJVM, R_OK) != 0) return std::string("no JDK here: no ") + VQ_TEST_LIBJVM;
  return "";
#endif
}

// Makes *dir a new folder (named pattern, ending in XXXXXX) holding
// "home/lib/vq-vud-extension-api.jar" (a VELOQ_HOME) and the JDK's library
// where an installation keeps its own, "jvm/jvm/lib/server/libjvm.so".
// Call it under ASSERT_NO_FATAL_FAILURE.
inline void makeJavaHome(std::string pattern, std::string* dir) {
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  *dir = pattern;
  std::filesystem::create_directories(*dir + "/home/lib");
  std::filesystem::create_directories(*dir + "/jvm/jvm/lib/server");
  std::filesystem::create_symlink(VQ_VUD_EXTENSION_JAR, *dir + "/home/lib/vq-vud-extension-api.jar");
  std::filesystem::create_symlink(VQ_TEST_LIBJVM, *dir + "/jvm/jvm/lib/server/libjvm.so");
}

}  // namespace vqiaf_test

#endif
