// A scratch installation for the adapter's Java virtual machine, laid out
// where the library looks: <folder>/home is the VELOQ_HOME, holding the
// framework's archive in lib/, and the JDK's libjvm.so sits in
// <folder>/jvm/jvm/lib/server/, beside home, where the library tries first.
// Shared by the Java tests and benchmarks of the adapter library.
#ifndef VQIAF_TESTS_SUPPORT_JAVAHOMESUPPORT_H
#define VQIAF_TESTS_SUPPORT_JAVAHOMESUPPORT_H

#include <unistd.h>

#include <filesystem>
#include <string>

namespace vqiaf_test {

// Why no virtual machine can run here, or "" when one can: the JDK may be
// missing.
inline std::string whyNoJvm(const char* libjvm) {
  if (::access(libjvm, R_OK) != 0) return std::string("no JDK here: no ").append(libjvm);
  return "";
}

// Lays the installation out in folder (which exists) and answers its home.
inline std::string makeJavaHome(const std::string& folder, const char* frameworkJar, const char* libjvm) {
  const std::string home = folder + "/home";
  std::filesystem::create_directories(home + "/lib");
  std::filesystem::create_directories(folder + "/jvm/jvm/lib/server");
  std::filesystem::create_symlink(frameworkJar, home + "/lib/vq-vud-extension-api.jar");
  std::filesystem::create_symlink(libjvm, folder + "/jvm/jvm/lib/server/libjvm.so");
  return home;
}

}  // namespace vqiaf_test

#endif
