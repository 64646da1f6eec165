#include "FuzzInput.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace com::veloq::fuzz {

namespace {

// A scratch file that cannot be written (a full disk, most often) is the
// machine's failure, not the target's: an exception here would end in
// libFuzzer's "deadly signal" and a crash file of an innocent input (empty,
// on a full disk, with the log lost as well). _Exit skips libFuzzer's exit
// hook, which would also save the input.
[[noreturn]] void cannotWrite(const std::string& path) {
  std::fprintf(stderr, "fuzz: cannot write %s: %s; the input is not a finding\n", path.c_str(), std::strerror(errno));
  std::_Exit(75);
}

}  // namespace

std::string FuzzInput::text(size_t n) {
  if (n > size_ - pos_) n = size_ - pos_;
  std::string out(reinterpret_cast<const char*>(data_ + pos_), n);
  pos_ += n;
  return out;
}

std::vector<std::string> FuzzInput::splitReads(const std::string& bytes) {
  std::vector<std::string> pieces;
  size_t at = 0;
  while (at < bytes.size()) {
    size_t length = static_cast<unsigned char>(bytes[(at + 7) % bytes.size()]) + 1u;
    if (length > bytes.size() - at) length = bytes.size() - at;
    pieces.push_back(bytes.substr(at, length));
    at += length;
  }
  return pieces;
}

ScratchFile::ScratchFile(const std::string& suffix) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/vqfuzz.XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) cannotWrite(pattern);
  dir_ = buffer.data();
  path_ = dir_ + "/input" + suffix;
}

ScratchFile::~ScratchFile() {
  unlink(path_.c_str());
  rmdir(dir_.c_str());
}

const std::string& ScratchFile::write(const uint8_t* data, size_t size) {
  // A new file each time rather than the old one cut to nothing: the file
  // system writes out a file truncated and rewritten (so that a crash
  // cannot leave it empty) when it is closed, a disk flush for every input.
  unlink(path_.c_str());
  FILE* file = std::fopen(path_.c_str(), "wb");
  if (file == nullptr) cannotWrite(path_);
  // A short write shows in fwrite or, for what stdio still buffers, fclose.
  const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
  if (std::fclose(file) != 0 || !written) cannotWrite(path_);
  return path_;
}

}  // namespace com::veloq::fuzz
