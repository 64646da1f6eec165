#include "server/InstallationHome.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace com::veloq::zavuvivivu {

std::string installationHome(const std::string& executablePath) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path program = fs::canonical(executablePath, error);
  if (error) return "";
  const fs::path home = program.parent_path().parent_path();
  if (!fs::is_regular_file(home / "lib" / "vq-util.jar", error)) return "";
  return home.string();
}

void adoptInstallationHome() {
  if (const char* given = std::getenv("VELOQ_HOME")) {
    // Made absolute once, before anything reads it: the Java start turns it
    // into file: URLs, which have no working folder.
    const std::filesystem::path home(given);
    std::error_code error;
    if (home.empty() || home.is_absolute()) return;
    const std::filesystem::path absolute = std::filesystem::absolute(home, error);
    if (!error) ::setenv("VELOQ_HOME", absolute.lexically_normal().string().c_str(), 1);
    return;
  }
  const std::string home = installationHome("/proc/self/exe");
  if (!home.empty()) ::setenv("VELOQ_HOME", home.c_str(), 0);
}

}  // namespace com::veloq::zavuvivivu
