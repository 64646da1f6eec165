/*
 * Keeps its own copies of both texts, so a thrower may pass temporary strings.
 */
#include "runtime/MethodRuntimeError.h"

namespace com::veloq::zavuvivivu {

MethodRuntimeError::MethodRuntimeError(const std::string& message, const std::string& type)
    : message_(message), type_(type) {}

MethodRuntimeError::~MethodRuntimeError() = default;

}  // namespace com::veloq::zavuvivivu
