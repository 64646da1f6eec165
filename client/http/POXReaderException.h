// POXReaderException: the error of reading a POX document and of looking up
// its parsed objects.
#ifndef VQCLIENT_HTTP_POXREADEREXCEPTION_H
#define VQCLIENT_HTTP_POXREADEREXCEPTION_H

#include <stdexcept>
#include <string>

namespace com::veloq {

class POXReaderException : public std::runtime_error {
 public:
  explicit POXReaderException(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace com::veloq

#endif
