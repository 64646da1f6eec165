// Reading the body streams of requests and responses: whole, in blocks
// (readWhole), or dropped within a bound (drain).
//
// readWhole appends what stream holds to bytes in blocks of blockSize and
// throws com::veloq::StreamException when it stops before the end: badText
// when the underlying stream lost its integrity, "I/O error" otherwise.
//
// drain reads and drops pieces of 100 bytes until the stream ends or fails,
// or more than limit bytes were dropped; true when the stream is at its end
// (the connection may then serve another request).
//
// Thread safety: one thread, as the stream.
#ifndef VQ_WEBGATE_BODYSTREAMS_H
#define VQ_WEBGATE_BODYSTREAMS_H

#include <cstddef>
#include <cstdint>
#include <istream>
#include <vector>

namespace com::tarnwell::connectivity10_11_1::plugins {

void readWhole(std::istream& stream, size_t blockSize, std::vector<unsigned char>& bytes,
               const char* badText = "Serious I/O error");

bool drain(std::istream& stream, int64_t limit);

}  // namespace com::tarnwell::connectivity10_11_1::plugins

#endif
