/*
 * Makes and removes a temporary directory and reads back files and names, with unreadable files
 * and directories giving empty results rather than errors.
 */
#include "testsupport/ScratchDirectory.h"

#include <gtest/gtest.h>
#include <dirent.h>
#include <limits.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace com::veloq::zavuvivivu::testsupport {

ScratchDirectory::ScratchDirectory(const std::string& prefix) {
  std::string pattern = ::testing::TempDir() + prefix + "_XXXXXX";
  // mkdtemp replaces the X's in pattern itself, so from here on pattern names the directory made.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make " + pattern);
  char resolved[PATH_MAX];
  if (realpath(pattern.c_str(), resolved) == nullptr) throw std::runtime_error("cannot resolve " + pattern);
  path_ = resolved;
}

ScratchDirectory::~ScratchDirectory() {
  std::error_code ignored;
  // The error_code overload reports a failed removal through ignored instead of throwing out of
  // the destructor.
  std::filesystem::remove_all(path_, ignored);
}

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> filesIn(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      // This also drops the entries . and .. that readdir lists.
      if (e->d_name[0] != '.') names.emplace_back(e->d_name);
    }
    ::closedir(d);
  }
  return names;
}

}  // namespace com::veloq::zavuvivivu::testsupport
