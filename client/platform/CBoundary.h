// The edge between the library's C++ code and its C callers: a C entry runs
// its work through atCBoundary, so that no exception reaches a C frame (C has
// no way to stop one; unwinding through it is undefined).
//
// Thread safety: stateless; any thread.
#ifndef VQ_CLIENT_PLATFORM_CBOUNDARY_H
#define VQ_CLIENT_PLATFORM_CBOUNDARY_H

#include <exception>
#include <type_traits>
#include <utility>

namespace com::veloq {

// What report is handed for an exception that is no std::exception.
class UnknownException : public std::exception {
 public:
  const char* what() const noexcept override { return "Unknown exception"; }
};

// Runs body and returns what it returns. When it throws, report(e) is called
// with the exception (an UnknownException for one of no standard class) and
// failure is returned; an exception out of report itself is dropped. For a
// body that returns nothing, pass no failure value: the result then tells
// whether the body completed.
template <typename Result, typename Report, typename Body>
Result atCBoundary(Result failure, Report&& report, Body&& body) noexcept;

template <typename Report, typename Body>
bool atCBoundary(Report&& report, Body&& body) noexcept;

// Implementation.

namespace cboundary_detail {

template <typename Report>
void tell(Report& report, const std::exception& e) noexcept {
  try {
    report(e);
  } catch (...) {
    // The caller gets its failure result all the same.
  }
}

}  // namespace cboundary_detail

template <typename Report, typename Body>
bool atCBoundary(Report&& report, Body&& body) noexcept {
  try {
    std::forward<Body>(body)();
    return true;
  } catch (const std::exception& e) {
    cboundary_detail::tell(report, e);
  } catch (...) {
    cboundary_detail::tell(report, UnknownException());
  }
  return false;
}

template <typename Result, typename Report, typename Body>
Result atCBoundary(Result failure, Report&& report, Body&& body) noexcept {
  static_assert(std::is_nothrow_copy_assignable_v<Result>, "C results are plain values");
  Result result = failure;
  atCBoundary(report, [&] { result = std::forward<Body>(body)(); });
  return result;
}

// A report that keeps nothing: for entries whose interface gives a failure
// no text.
struct IgnoreFailure {
  void operator()(const std::exception&) const noexcept {}
};

}  // namespace com::veloq

#endif
