#include "opsdesk/StartLog.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace com::veloq::tools::opsdesk {

namespace {

bool digitsAt(const std::string& line, size_t at, size_t count) {
  if (line.size() < at + count) return false;
  for (size_t i = at; i < at + count; ++i) {
    if (std::isdigit(static_cast<unsigned char>(line[i])) == 0) return false;
  }
  return true;
}

// The level of a log line ("ERROR", "#####"...), "" for any other line.
// "2021-06-01 14:03:07.045 WARN  [4711] - text": the level begins at 24.
std::string levelOf(const std::string& line) {
  constexpr size_t kLevelAt = 24;
  if (!(digitsAt(line, 0, 4) && line[4] == '-' && digitsAt(line, 5, 2) && line[7] == '-' && digitsAt(line, 8, 2) &&
        line[10] == ' ' && digitsAt(line, 11, 2) && line[13] == ':' && digitsAt(line, 14, 2) && line[16] == ':' &&
        digitsAt(line, 17, 2) && line[19] == '.' && digitsAt(line, 20, 3) && line[23] == ' ')) {
    return std::string();
  }
  const size_t end = line.find(' ', kLevelAt);
  const size_t thread = end == std::string::npos ? end : line.find_first_not_of(' ', end);
  if (thread == std::string::npos || line[thread] != '[') return std::string();
  return line.substr(kLevelAt, end - kLevelAt);
}

bool isStartBanner(const std::string& line) {
  const std::string ending = ", started.";
  return levelOf(line) == "#####" && line.find(", version ") != std::string::npos && line.size() >= ending.size() &&
         line.compare(line.size() - ending.size(), ending.size(), ending) == 0;
}

// CRIT lines that announce: CRIT makes them show at every level.
const char* const kAnnouncements[] = {"ZIvo framework ready", "Opening new input log: "};

bool isFailure(const std::string& line) {
  const std::string level = levelOf(line);
  if (level == "CRIT") {
    const size_t text = line.find("] - ");
    for (const char* announcement : kAnnouncements) {
      if (text != std::string::npos && line.compare(text + 4, std::strlen(announcement), announcement) == 0) return false;
    }
    return true;
  }
  return level == "ERROR" || level == "FATAL";
}

// The process a start names in its "Running with process Id <pid>." line
// among lines[from, to); 0 when it names none.
unsigned long processOfStart(const std::vector<std::string>& lines, size_t from, size_t to) {
  const std::string lead = "] - Running with process Id ";
  for (size_t i = from; i < to; ++i) {
    if (levelOf(lines[i]) != "#####") continue;
    const size_t at = lines[i].find(lead);
    if (at != std::string::npos) return std::strtoul(lines[i].c_str() + at + lead.size(), nullptr, 10);
  }
  return 0;
}

// The reason of a refused command line from lines[from] on: the last line
// before a usage text's heading that is not empty, or "" when there is no
// usage text (or only one asked for, with no reason before it).
std::string refusalReason(const std::vector<std::string>& lines, size_t from) {
  for (size_t i = lines.size(); i-- > from;) {
    if (lines[i].compare(0, 7, "Usage: ") != 0) continue;
    for (size_t heading = i; heading-- > from;) {
      if (lines[heading].compare(0, 6, "Veloq ") != 0) continue;
      for (size_t reason = heading; reason-- > from;) {
        if (!lines[reason].empty()) return levelOf(lines[reason]).empty() ? lines[reason] : std::string();
      }
      return std::string();
    }
    return std::string();
  }
  return std::string();
}

}  // namespace

StartFailure lastStartFailure(const std::string& logText, unsigned long pid) {
  std::vector<std::string> lines;
  std::istringstream in(logText);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line[0] == '\t') continue;
    lines.push_back(line);
  }
  std::vector<size_t> starts{0};
  for (size_t i = 0; i < lines.size(); ++i) {
    if (isStartBanner(lines[i])) starts.push_back(i);
  }
  // The start to read: the last, or with pid the last of that process's.
  // A refused command line logs no start: its text follows the last one.
  size_t start = starts.back();
  size_t end = lines.size();
  StartFailure failure;
  const unsigned long last = processOfStart(lines, start, end);
  if (pid != 0 && last != 0 && last != pid) {
    size_t ours = 0;
    for (size_t k = starts.size(); k-- > 1 && ours == 0;) {
      const size_t to = k + 1 < starts.size() ? starts[k + 1] : lines.size();
      if (processOfStart(lines, starts[k], to) == pid) ours = k;
    }
    if (ours != 0) {
      start = starts[ours];
      end = starts[ours + 1];
    } else if (refusalReason(lines, start).empty()) {
      failure.otherProcess = last;
      return failure;
    } else {
      start = end;  // only the refused command line is this process's
    }
  }
  std::vector<std::string> errors;
  for (size_t i = start; i < end; ++i) {
    if (isFailure(lines[i])) errors.push_back(lines[i]);
  }
  const std::string refused = refusalReason(lines, starts.back());
  if (!refused.empty() && end == lines.size()) errors.insert(errors.begin(), refused);
  if (!errors.empty()) {
    failure.errors = true;
    if (errors.size() <= kMostLines) {
      failure.lines = errors;
    } else {
      failure.lines.assign(errors.begin(), errors.begin() + (kMostLines - 2));
      failure.lines.push_back("... " + std::to_string(errors.size() - (kMostLines - 1)) + " more");
      failure.lines.push_back(errors.back());
    }
    return failure;
  }
  failure.noStart = starts.size() == 1 && refused.empty();
  for (size_t i = lines.size(); i-- > 0;) {
    if (!lines[i].empty()) {
      failure.lines.push_back(lines[i]);
      break;
    }
  }
  return failure;
}

}  // namespace com::veloq::tools::opsdesk
