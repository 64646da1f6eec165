// Scratch log files for the logging service tests: a fresh directory per
// test, removed afterwards, and the lines of a log file.
#ifndef VQCLIENT_LOGGING_TESTS_LOGTESTFILES_H
#define VQCLIENT_LOGGING_TESTS_LOGTESTFILES_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace com::veloq::logging {

// A log line: date, time, milliseconds, level column, thread (and name), message.
inline const std::regex& logLinePattern() {
  static const std::regex pattern(
      R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3} (#####|CRIT |FATAL|ERROR|WARN |INFO |DEBUG|TRACE) \[\d+(:[^\]]*)?\] - (.*)$)");
  return pattern;
}

// The message of a log line, or "<no log line>" when its header has not the
// form. (Only the header goes through the regex, whose matcher recurses per
// character.)
inline std::string messageOf(const std::string& line) {
  std::string::size_type end = line.find("] - ");
  if (end == std::string::npos || !std::regex_match(line.substr(0, end + 4), logLinePattern())) {
    return "<no log line>";
  }
  return line.substr(end + 4);
}

// The text of a log line before its message.
inline std::string headerOf(const std::string& line) { return line.substr(0, line.find(" - ") + 3); }

class LogTestFiles {
 public:
  LogTestFiles() {
    char pattern[] = "/tmp/vq_logging_XXXXXX";
    if (mkdtemp(pattern) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    dir_ = pattern;
  }
  ~LogTestFiles() { std::filesystem::remove_all(dir_); }
  LogTestFiles(const LogTestFiles&) = delete;
  LogTestFiles& operator=(const LogTestFiles&) = delete;

  std::string path(const std::string& name) const { return dir_ + "/" + name; }

 private:
  std::string dir_;
};

inline std::vector<std::string> readLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

inline std::string readText(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace com::veloq::logging

#endif
