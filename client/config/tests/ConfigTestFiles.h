// Scratch files for the configuration tests: a fresh directory per test,
// removed afterwards.
#ifndef VQCLIENT_CONFIG_TESTS_CONFIGTESTFILES_H
#define VQCLIENT_CONFIG_TESTS_CONFIGTESTFILES_H

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace com::veloq {

class ConfigTestFiles {
 public:
  ConfigTestFiles() {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    for (char& c : name) {
      if (c == '/') c = '_';
    }
    dir_ = std::filesystem::temp_directory_path() / ("vqconfig_" + std::to_string(getpid()) + "_" + name);
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    dir_ = std::filesystem::canonical(dir_);
  }
  ~ConfigTestFiles() { std::filesystem::remove_all(dir_); }

  // Writes bytes to name (relative to the directory); returns the full path.
  std::string write(const std::string& name, const std::string& bytes) {
    std::filesystem::path path = dir_ / name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  std::string dir() const { return dir_.string(); }

 private:
  std::filesystem::path dir_;
};

}  // namespace com::veloq

#endif
