#include "HeadScanner.h"

#include <cstring>

#include "WebgateRequest.h"
#include "http/RequestFraming.h"

namespace com::tarnwell::connectivity10_11_1::plugins {

bool HeadScanner::ready(std::string_view bytes) {
  while (!done && scanned < bytes.size()) {
    const auto* at = static_cast<const char*>(std::memchr(bytes.data() + scanned, '\n', bytes.size() - scanned));
    if (at == nullptr) {
      scanned = bytes.size();
      break;
    }
    const size_t end = static_cast<size_t>(at - bytes.data());
    scanned = end + 1;
    std::string_view line = bytes.substr(lineStart, end - lineStart);
    lineStart = scanned;
    // The worker refuses a bare LF as soon as it reads it.
    if (line.empty() || line.back() != '\r') return done = true;
    line.remove_suffix(1);
    if (!requestLine) {
      if (line.empty()) {
        if (++emptyLines > WebgateRequest::kMaxEmptyLines) return done = true;
        continue;
      }
      requestLine = true;
      if (line.size() > WebgateRequest::kMaxRequestLine) return done = true;
      try {
        WebgateRequest::parseRequestLine(line);
      } catch (const RequestRefused&) {
        return done = true;
      }
      continue;
    }
    if (line.empty()) return done = true;
    if (line.size() > com::veloq::RequestFraming::kMaxFieldLine || ++fields > com::veloq::RequestFraming::kMaxFields)
      return done = true;
  }
  if (done) return true;
  // Limits the worker finds within these bytes.
  const size_t open = bytes.size() - lineStart;
  if (open > (requestLine ? com::veloq::RequestFraming::kMaxFieldLine : WebgateRequest::kMaxRequestLine) + 2)
    return done = true;
  if (bytes.size() > WebgateRequest::kMaxHeadBytes + 2) return done = true;
  return false;
}

}  // namespace com::tarnwell::connectivity10_11_1::plugins
