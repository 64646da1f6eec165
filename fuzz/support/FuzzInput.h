// FuzzInput: helpers every fuzz target shares: a cursor that takes typed
// choices off the front of libFuzzer's bytes (sizes of split reads, flags,
// indexes into a table), and a scratch file that a reader which only takes
// paths is handed the bytes through.
//
// Thread safety: one input at a time, as libFuzzer calls a target.
#ifndef VQFUZZ_SUPPORT_FUZZINPUT_H
#define VQFUZZ_SUPPORT_FUZZINPUT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace com::veloq::fuzz {

class FuzzInput {
 public:
  FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  // The next byte, 0 once the bytes are used up.
  uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  // The next n bytes (fewer at the end) as text.
  std::string text(size_t n);
  // Everything not taken yet, as text.
  std::string rest() { return text(size_ - pos_); }
  bool empty() const { return pos_ >= size_; }
  size_t remaining() const { return size_ - pos_; }

  // The rest cut into the pieces a peer's writes would arrive in: each
  // piece is 1..256 bytes long, its length taken from the byte at the
  // piece's end, so the same input always splits the same way.
  static std::vector<std::string> splitReads(const std::string& bytes);

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// A file of this process under the temporary directory, rewritten for each
// input; suffix chooses how path-taking readers treat it (".yaml",
// ".properties", ...). The file goes when the process ends. When the
// directory or the file cannot be written (a full disk), the process says
// so on standard error and ends at once with status 75, leaving no
// reproducer: that is no finding of the target.
class ScratchFile {
 public:
  explicit ScratchFile(const std::string& suffix);
  ~ScratchFile();
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  // Replaces the file's content; returns its path.
  const std::string& write(const uint8_t* data, size_t size);
  const std::string& path() const { return path_; }

 private:
  std::string dir_;
  std::string path_;
};

}  // namespace com::veloq::fuzz

#endif
