// Coverage: the code-coverage record of one source position (file, line),
// shared by the DebugInfo records of every code byte compiled from it and
// counted each time the position runs while coverage is on.
//
// Thread safety: the hit count is atomic; file and line never change.
#ifndef VQENGINE_HTTP_COVERAGE_H
#define VQENGINE_HTTP_COVERAGE_H

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>

namespace com::veloq::zavuvivivu {

class Coverage {
 public:
  Coverage(std::string file, uint32_t line) : file_(std::move(file)), line_(line) {}

  const std::string& getFile() const { return file_; }
  uint32_t getLine() const { return line_; }
  void hit() { hits_.fetch_add(1, std::memory_order_relaxed); }
  uint64_t hits() const { return hits_.load(std::memory_order_relaxed); }

 private:
  std::string file_;
  uint32_t line_;
  std::atomic<uint64_t> hits_{0};
};

}  // namespace com::veloq::zavuvivivu

#endif
