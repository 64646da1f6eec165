// ChunkSize: the size line of one chunk of a chunked HTTP body, as both of
// the system's HTTP servers (the management port's and the HTTP transport's)
// read it.
//
// A size line is one or more hexadecimal digits whose value fits a signed
// 64-bit integer, optionally followed by chunk extensions, without its CR
// LF. Each extension is ";" and a token, optionally "=" and a token or a
// quoted string, with blanks allowed only before the ";" and the "=" and
// after them; extensions are read and ignored. Anything else (no digit, a
// sign, a value too large, blanks that end the line, a control byte or
// other characters after the digits) is not a size: a server answers it
// 400 "bad chunk" rather than take it for the end of the body.
//
// Thread safety: a pure function.
#ifndef VQCLIENT_HTTP_CHUNKSIZE_H
#define VQCLIENT_HTTP_CHUNKSIZE_H

#include <cstdint>
#include <optional>
#include <string_view>

namespace com::veloq {

// The status text of a malformed chunked body.
inline constexpr const char* kBadChunk = "bad chunk";

// The size that line gives; nothing when it is not a size line.
std::optional<uint64_t> parseChunkSize(std::string_view line);

}  // namespace com::veloq

#endif
