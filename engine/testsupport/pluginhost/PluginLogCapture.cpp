/*
 * Points the process-wide transport::logger at a private logging tree whose file sits in a fresh
 * temporary folder, and parses that file anew on each read. release() undoes this and the
 * destructor calls it, so lines() finds nothing to read afterwards.
 */
#include "PluginLogCapture.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "logging/LogfileName.h"
#include "logging/ProcessLogger.h"

namespace com::veloq::zavuvivivu::testsupport {

PluginLogCapture::PluginLogCapture() {
  char pattern[] = "/tmp/vq_pluginlog_XXXXXX";
  if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
  dir_ = pattern;
  file_ = dir_ + "/plugin.log";
  if (!tree_.setFilename(logging::LogfileName(file_, true), false)) throw std::runtime_error("cannot open the log");
  tree_.findLogger("Connectivity Plugins")->setThreshold(logging::LoggingService::DEBUG);
  transport::logger = &tree_;
}

PluginLogCapture::~PluginLogCapture() { release(); }

void PluginLogCapture::release() {
  // An empty dir_ marks a finished release, so the destructor's call after an explicit one does
  // nothing.
  if (dir_.empty()) return;
  transport::logger = transport::defaultLogger;
  std::filesystem::remove_all(dir_);
  dir_.clear();
}

std::vector<std::string> PluginLogCapture::lines() const {
  std::ifstream in(file_);
  std::vector<std::string> result;
  for (std::string line; std::getline(in, line);) {
    std::string::size_type message = line.find("] - ");
    // The level fills columns 24 to 28, so a line needs at least 29 characters; one without the "]
    // - " before its message is skipped.
    if (line.size() < 29 || message == std::string::npos) continue;
    std::string level = line.substr(24, 5);
    level.erase(level.find_last_not_of(' ') + 1);
    result.push_back(level + " " + line.substr(message + 4));
  }
  return result;
}

std::vector<std::string> PluginLogCapture::messages(const std::string& level) const {
  std::vector<std::string> result;
  for (const std::string& line : lines())
    if (line.compare(0, level.size() + 1, level + " ") == 0) result.push_back(line.substr(level.size() + 1));
  return result;
}

}  // namespace com::veloq::zavuvivivu::testsupport
