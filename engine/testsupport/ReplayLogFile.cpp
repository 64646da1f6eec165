/*
 * Creates a temporary folder, opens a ReplayWriter in it and, if asked, publishes that writer to
 * the engine through a global pointer. Reading goes through contents(), which loads a whole file,
 * and parse(), which splits it by the lengths stored in it; records() joins the two, and the
 * remaining readers filter its result.
 */
#include "testsupport/ReplayLogFile.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/ZavuvivivuImplementation.h"

namespace com::veloq::zavuvivivu::testsupport {

namespace {

char* const kArgs[] = {const_cast<char*>("zavuvivivu"), nullptr};

// Reads eight hex digits and a space, leaving at just past them: "0000000a " gives length 10 and
// moves at by 9.
bool readLength(const std::string& text, size_t& at, size_t& length) {
  if (at + 9 > text.size()) return false;
  char* end = nullptr;
  std::string digits = text.substr(at, 8);
  length = std::strtoul(digits.c_str(), &end, 16);
  if (end != digits.c_str() + 8) return false;
  at += 8;
  return text[at++] == ' ';
}

}  // namespace

ReplayLogFile::ReplayLogFile(bool install, const std::string& fileName) : installed_(install) {
  std::string pattern = (std::filesystem::temp_directory_path() / "replaylog-XXXXXX").string();
  folder_ = mkdtemp(pattern.data());
  writer_ = std::make_unique<ReplayWriter>(logging::LogfileName(folder_ + "/" + fileName, false), false, nullptr,
                                           "test", "zavuvivivu", const_cast<char**>(kArgs), false);
  if (installed_) ZavuvivivuImplementation::replayWriter.store(writer_.get());
}

// The engine's pointer is cleared before the writer it refers to is deleted, and the folder goes
// once the writer is gone. The error_code overload keeps a failed removal from throwing out of the
// destructor.
ReplayLogFile::~ReplayLogFile() {
  if (installed_) ZavuvivivuImplementation::replayWriter.store(nullptr);
  writer_.reset();
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

// A file that cannot be opened gives an empty string, and so no records.
std::string ReplayLogFile::contents(const std::string& file) {
  std::ifstream in(file.empty() ? writer_->currentFileName() : file, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::vector<ReplayLogFile::Record> ReplayLogFile::parse(const std::string& text) {
  std::vector<Record> out;
  size_t at = 0;
  while (at < text.size()) {
    Record r;
    size_t length = 0;
    if (at + 5 > text.size() || text[at + 4] != ' ') break;
    r.tag = text.substr(at, 4);
    at += 5;
    if (!readLength(text, at, length) || at + length > text.size()) break;
    // Taken by length, not by searching, so a text may hold spaces and newlines: after "EVNT
    // 00000005 hello" at is 19, where the newline must be.
    r.text = text.substr(at, length);
    at += length;
    if (at < text.size() && text[at] == ' ') {
      ++at;
      if (!readLength(text, at, length) || at + length > text.size()) break;
      r.hasSecond = true;
      r.second = text.substr(at, length);
      at += length;
    }
    if (at >= text.size() || text[at] != '\n') break;
    ++at;
    out.push_back(std::move(r));
  }
  if (at < text.size()) out.push_back(Record{"!BAD", text.substr(at), false, ""});
  return out;
}

std::vector<ReplayLogFile::Record> ReplayLogFile::records(bool withHeader, const std::string& file) {
  std::vector<Record> all = parse(contents(file));
  // Only the leading ones go; the same tags further on stay.
  if (!withHeader) {
    while (!all.empty() && (all.front().tag == "VERS" || all.front().tag == "HEAD")) all.erase(all.begin());
  }
  return all;
}

std::vector<ReplayLogFile::Record> ReplayLogFile::recordsBesideClock() {
  std::vector<Record> kept;
  for (Record& r : records()) {
    if (r.tag != "TIME" && r.tag != "STIM") kept.push_back(std::move(r));
  }
  return kept;
}

std::vector<std::string> ReplayLogFile::events() {
  std::vector<std::string> out;
  for (const Record& r : records()) {
    if (r.tag == "EVNT") out.push_back(r.text);
  }
  return out;
}

}  // namespace com::veloq::zavuvivivu::testsupport
