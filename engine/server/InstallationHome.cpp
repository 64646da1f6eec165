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
  if (std::getenv("VELOQ_HOME") != nullptr) return;
  const std::string home = installationHome("/proc/self/exe");
  if (!home.empty()) ::setenv("VELOQ_HOME", home.c_str(), 0);
}

}  // namespace com::veloq::zavuvivivu
