#include "ChunkedInputStream.h"

#include <Poco/Net/NetException.h>

#include <algorithm>

#include "WebgateSession.h"
#include "http/ChunkSize.h"
#include "http/RequestFraming.h"

namespace com::tarnwell::connectivity10_11_1::plugins {

namespace {

constexpr std::streamsize kBufferSize = 8192;

}  // namespace

ChunkedStreamBuf::ChunkedStreamBuf(WebgateSession& session)
    : Poco::BufferedStreamBuf(kBufferSize, std::ios::in), session(session) {}

void ChunkedStreamBuf::fail() {
  failed = com::veloq::kBadChunk;
  throw Poco::Net::MessageException(com::veloq::kBadChunk);
}

std::string ChunkedStreamBuf::readLine(size_t limit) {
  std::string line;
  // A line cut by the end of the connection, too long, or ended by a bare
  // LF (which a reader in front may not take for a line end) is no line.
  const size_t read = session.readLine(line, limit);
  if (line.size() > limit || read != line.size() + 2) fail();
  return line;
}

int ChunkedStreamBuf::readFromDevice(char* buffer, std::streamsize length) {
  if (done) return 0;
  if (left == 0) {
    if (inChunk && !readLine(0).empty()) fail();
    const auto size = com::veloq::parseChunkSize(readLine(kMaxLine));
    if (!size) fail();
    if (*size == 0) {
      size_t trailer = 0;
      for (std::string field = readLine(kMaxLine); !field.empty(); field = readLine(kMaxLine)) {
        trailer += field.size() + 2;
        // A line that is no field (the next request's line, when the last
        // chunk's CR LF is missing) ends the body here, never past it.
        if (trailer > kMaxTrailer || com::veloq::RequestFraming::checkTrailerField(field) != nullptr) fail();
      }
      done = true;
      return 0;
    }
    left = *size;
    inChunk = true;
  }
  const auto wanted = static_cast<std::streamsize>(std::min<uint64_t>(left, static_cast<uint64_t>(length)));
  const int n = session.readBody(buffer, wanted);
  if (n <= 0) fail();
  left -= static_cast<uint64_t>(n);
  return n;
}

ChunkedInputStream::ChunkedInputStream(WebgateSession& session) : std::istream(nullptr), buffer(session) {
  rdbuf(&buffer);
}

}  // namespace com::tarnwell::connectivity10_11_1::plugins
