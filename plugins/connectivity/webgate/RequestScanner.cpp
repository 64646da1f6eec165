#include "RequestScanner.h"

#include <algorithm>

#include "ChunkedInputStream.h"
#include "WebgateRequest.h"
#include "http/ChunkSize.h"
#include "http/RequestFraming.h"

namespace com::tarnwell::connectivity10_11_1::plugins {

namespace {

// Whether text is name (written in lower case), case aside.
bool namedAs(std::string_view text, std::string_view name) {
  return text.size() == name.size() && std::equal(text.begin(), text.end(), name.begin(), [](char a, char b) {
           return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
         });
}

}  // namespace

RequestScanner::Phase RequestScanner::readHead(std::string_view bytes) {
  using com::veloq::RequestFraming;
  size_t pos = 0;
  // The line ends as the worker reads them (WebgateSession::readLine,
  // WebgateRequest::readHead): a line whose LF has not come within its
  // limit and CR LF is too long; read counts every line's bytes.
  size_t read = 0;
  enum class End { kLine, kTooLong, kOther };
  auto nextLine = [&](size_t limit, std::string_view& line) {
    const std::string_view rest = bytes.substr(pos, limit + 2);
    const size_t end = rest.find('\n');
    if (end == std::string_view::npos) return rest.size() == limit + 2 ? End::kTooLong : End::kOther;
    line = rest.substr(0, end);
    pos += end + 1;
    read += end + 1;
    if (line.empty() || line.back() != '\r') return End::kOther;
    line.remove_suffix(1);
    return End::kLine;
  };
  // A head past a limit (414, 431) is refused from here, without a worker;
  // any other fault is left to the worker, which answers it at once.
  auto tooLong = [&](const com::veloq::FramingFault* fault) {
    refused = Refusal::kHeadTooLong;
    headFault = fault;
    return Phase::kDone;
  };
  std::string_view line;
  for (int skipped = 0; line.empty() && skipped <= WebgateRequest::kMaxEmptyLines; ++skipped) {
    switch (nextLine(WebgateRequest::kMaxRequestLine, line)) {
      case End::kLine:
        break;
      case End::kTooLong:
        return tooLong(RequestFraming::requestLineTooLong());
      case End::kOther:
        return Phase::kDone;
    }
  }
  com::veloq::RequestLine parts;
  if (line.empty() || RequestFraming::checkRequestLine(line, parts) != nullptr) return Phase::kDone;
  RequestFraming framing;
  for (;;) {
    switch (nextLine(RequestFraming::kMaxFieldLine, line)) {
      case End::kLine:
        break;
      case End::kTooLong:
        return tooLong(RequestFraming::headTooLarge());
      case End::kOther:
        return Phase::kDone;
    }
    if (line.empty()) break;
    if (read > WebgateRequest::kMaxHeadBytes) return tooLong(RequestFraming::headTooLarge());
    std::string_view name;
    std::string_view value;
    if (const auto* fault = framing.addField(line, name, value)) {
      return fault == RequestFraming::headTooLarge() ? tooLong(fault) : Phase::kDone;
    }
    if (namedAs(name, "expect") && namedAs(value, "100-continue")) continueAsked = true;
  }
  if (framing.finish(parts.version) != nullptr) return Phase::kDone;
  at = pos;
  switch (framing.body()) {
    case RequestFraming::Body::kChunked:
      return Phase::kChunkSize;
    case RequestFraming::Body::kLength:
      // A length past what the worker reads (or past any it takes) is
      // refused from the head alone: a body it would not read is not waited
      // for, nor held.
      declared = framing.length();
      if (declared > WebgateRequest::kMaxLength) {
        refused = Refusal::kLengthPastAny;
        return Phase::kDone;
      }
      if (declared >= bodyLimit) {
        refused = Refusal::kTooLarge;
        return Phase::kDone;
      }
      left = declared;
      return left == 0 ? Phase::kDone : Phase::kLength;
    case RequestFraming::Body::kNone:
      break;
  }
  return Phase::kDone;
}

bool RequestScanner::chunkLine(std::string_view bytes, std::string_view& line) {
  const size_t end = bytes.find('\n', at);
  if (end == std::string_view::npos) {
    // The reader stops a line once more than its limit and CR LF came.
    if (bytes.size() - at > ChunkedStreamBuf::kMaxLine + 2) finish();
    return false;
  }
  line = bytes.substr(at, end - at);
  at = end + 1;
  if (line.empty() || line.back() != '\r' || line.size() > ChunkedStreamBuf::kMaxLine + 1) {
    finish();
    return false;
  }
  line.remove_suffix(1);
  return true;
}

bool RequestScanner::ready(std::string_view bytes) {
  if (phase == Phase::kHead) {
    if (!head.ready(bytes)) return false;
    phase = readHead(bytes);
  }
  while (phase != Phase::kDone && at < bytes.size()) {
    std::string_view line;
    switch (phase) {
      case Phase::kLength:
      case Phase::kChunkData: {
        const uint64_t taken = std::min<uint64_t>(left, bytes.size() - at);
        at += static_cast<size_t>(taken);
        left -= taken;
        if (phase == Phase::kLength) {
          if (left == 0) return finish();
          break;
        }
        decoded += taken;
        // The worker reads no further than the limit.
        if (decoded >= bodyLimit) return finish();
        if (left == 0) phase = Phase::kChunkEnd;
        break;
      }
      case Phase::kChunkEnd:
        // Only CR LF may follow a chunk's data.
        if (bytes[at] != '\r' || (bytes.size() - at >= 2 && bytes[at + 1] != '\n')) return finish();
        if (bytes.size() - at < 2) return false;
        at += 2;
        phase = Phase::kChunkSize;
        break;
      case Phase::kChunkSize: {
        if (!chunkLine(bytes, line)) return phase == Phase::kDone;
        const auto size = com::veloq::parseChunkSize(line);
        if (!size) return finish();
        left = *size;
        phase = left == 0 ? Phase::kTrailer : Phase::kChunkData;
        break;
      }
      case Phase::kTrailer:
        if (!chunkLine(bytes, line)) return phase == Phase::kDone;
        if (line.empty()) return finish();
        trailer += line.size() + 2;
        if (trailer > ChunkedStreamBuf::kMaxTrailer ||
            com::veloq::RequestFraming::checkTrailerField(line) != nullptr) {
          return finish();
        }
        break;
      case Phase::kHead:
      case Phase::kDone:
        break;
    }
  }
  return phase == Phase::kDone;
}

}  // namespace com::tarnwell::connectivity10_11_1::plugins
