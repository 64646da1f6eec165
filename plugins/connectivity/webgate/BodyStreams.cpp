/*
 * Reads a body stream into a growing vector or throws its bytes away, going by gcount rather than
 * the size asked for.
 */
#include "BodyStreams.h"

#include "StreamException.h"

namespace com::tarnwell::connectivity10_11_1::plugins {

void readWhole(std::istream& stream, size_t blockSize, std::vector<unsigned char>& bytes, const char* badText) {
  size_t used = bytes.size();
  while (stream.good()) {
    bytes.resize(used + blockSize);
    stream.read(reinterpret_cast<char*>(bytes.data() + used), static_cast<std::streamsize>(blockSize));
    used += static_cast<size_t>(stream.gcount());
  }
  bytes.resize(used);
  if (!stream.eof()) throw com::veloq::StreamException(stream.bad() ? badText : "I/O error");
}

bool drain(std::istream& stream, int64_t limit) {
  char piece[100];
  int64_t left = limit;
  // Runs on at exactly zero left, so a body of just limit bytes still gets the read that finds its
  // end.
  while (stream.good() && left >= 0) {
    stream.read(piece, sizeof(piece));
    left -= stream.gcount();
  }
  return stream.eof();
}

}  // namespace com::tarnwell::connectivity10_11_1::plugins
