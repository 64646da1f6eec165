#include "net/SocketException.h"

namespace com::veloq {

SocketException::SocketException(const std::string& message) : Exception(message) {}

SocketTimeoutException::SocketTimeoutException() : SocketException("Timeout") {}

SocketCancelledException::SocketCancelledException() : SocketException("Cancelled") {}

}  // namespace com::veloq
