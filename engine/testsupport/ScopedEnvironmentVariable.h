// ScopedEnvironmentVariable: sets (or removes) one environment variable for
// the life of the object and puts back what was there before.
//
//   ScopedEnvironmentVariable work("VELOQ_WORK", scratch.path());
//   ScopedEnvironmentVariable noTmp("TMPDIR", std::nullopt);   // unset
//
// Thread safety: the environment is process-wide; use it only while no
// other thread of the test reads the environment.
#ifndef VQENGINE_TESTSUPPORT_SCOPEDENVIRONMENTVARIABLE_H
#define VQENGINE_TESTSUPPORT_SCOPEDENVIRONMENTVARIABLE_H

#include <cstdlib>
#include <optional>
#include <string>

namespace com::veloq::zavuvivivu::testsupport {

class ScopedEnvironmentVariable {
 public:
  ScopedEnvironmentVariable(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) previous_ = old;
    if (value) {
      ::setenv(name_.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }
  ~ScopedEnvironmentVariable() {
    if (previous_) {
      ::setenv(name_.c_str(), previous_->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }
  ScopedEnvironmentVariable(const ScopedEnvironmentVariable&) = delete;
  ScopedEnvironmentVariable& operator=(const ScopedEnvironmentVariable&) = delete;

 private:
  std::string name_;
  std::optional<std::string> previous_;
};

}  // namespace com::veloq::zavuvivivu::testsupport

#endif
