// RequestScanner: whether the bytes a connection has sent so far hold a
// request that a worker can read whole without waiting on its client: its
// head (HeadScanner) and then its body as the head frames it (none,
// Content-Length bytes, or chunks up to the last chunk and its trailer, as
// ChunkedInputStream reads them), or a fault or a limit that the worker
// refuses the request for as soon as it reads these bytes: a head
// WebgateRequest refuses, a malformed chunk, or more chunked body bytes
// than bodyLimit (maxRequestBytes + 1: the worker answers 413 once it has
// read them). A Content-Length of bodyLimit or more, or past any length
// taken, is refused from the head alone (refusal), without a worker: its
// body is neither awaited nor held; so is a head that the worker refuses
// 414 or 431, as too long (a request line or a field line past its limit,
// a head past its bytes or its field lines), which would hold it until its
// client paused. The head is read as the worker reads it, so a head refused
// for an earlier fault is still the worker's to answer. The bytes are
// scanned once, as they arrive.
//
// Thread safety: none; a scanner belongs to one connection's reader.
#ifndef VQ_WEBGATE_REQUESTSCANNER_H
#define VQ_WEBGATE_REQUESTSCANNER_H

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>

#include "HeadScanner.h"

namespace com::veloq {
struct FramingFault;
}

namespace com::tarnwell::connectivity10_11_1::plugins {

class RequestScanner {
 public:
  // bodyLimit: the body bytes (decoded from chunks) after which the worker
  // reads no more of a body.
  explicit RequestScanner(uint64_t bodyLimit = std::numeric_limits<uint64_t>::max()) : bodyLimit(bodyLimit) {}

  // Scans what bytes holds beyond what earlier calls saw (bytes only grows,
  // from the first byte of the request): true once a worker can take it.
  bool ready(std::string_view bytes);
  // The head has arrived whole and its body is awaited, or the request is
  // ready.
  bool headWhole() const noexcept { return phase != Phase::kHead; }
  // The head asks for "100 Continue" before its body is sent.
  bool expectsContinue() const noexcept { return continueAsked; }
  // Why a ready request is refused from its head.
  enum class Refusal {
    kNone,
    kTooLarge,      // a Content-Length of bodyLimit or more: 413
    kLengthPastAny,  // more than WebgateRequest::kMaxLength: 400
    kHeadTooLong     // a request line or a head past its limits: headFault
  };
  Refusal refusal() const noexcept { return refused; }
  // The fault of a head refused as too long (414 or 431, as the worker
  // would answer it), else null.
  const com::veloq::FramingFault* fault() const noexcept { return headFault; }
  // The Content-Length of a refused head.
  uint64_t declaredLength() const noexcept { return declared; }

 private:
  enum class Phase { kHead, kLength, kChunkSize, kChunkData, kChunkEnd, kTrailer, kDone };

  // Reads the head, whole in bytes: the phase of its body, kDone when the
  // head is refused or has no body.
  Phase readHead(std::string_view bytes);
  // The next line of a chunked body at at, without its CR LF: false while
  // it has not arrived; a line that is too long or not ended by CR LF ends
  // the scan.
  bool chunkLine(std::string_view bytes, std::string_view& line);
  bool finish() {
    phase = Phase::kDone;
    return true;
  }

  uint64_t bodyLimit;
  HeadScanner head;
  Phase phase = Phase::kHead;
  // Where the scan of the body stands in the bytes.
  size_t at = 0;
  // Bytes still to come of the body (kLength) or of the chunk (kChunkData).
  uint64_t left = 0;
  uint64_t decoded = 0;
  size_t trailer = 0;
  bool continueAsked = false;
  Refusal refused = Refusal::kNone;
  uint64_t declared = 0;
  const com::veloq::FramingFault* headFault = nullptr;
};

}  // namespace com::tarnwell::connectivity10_11_1::plugins

#endif
