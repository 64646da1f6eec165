/*
 * Builds the socket exceptions; the text "Timeout" must stay exactly so, because
 * SocketReadBuffer::peek recognises a time-out by comparing what() with it.
 */
#include "net/SocketException.h"

namespace com::veloq {

SocketException::SocketException(const std::string& message, int error) : Exception(message), m_error(error) {}

SocketTimeoutException::SocketTimeoutException() : SocketException("Timeout") {}

SocketCancelledException::SocketCancelledException() : SocketException("Cancelled") {}

SocketGoneException::SocketGoneException(const std::string& message, int error) : SocketException(message, error) {}

}  // namespace com::veloq
