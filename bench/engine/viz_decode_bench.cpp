// Decoding a VIZ package of about 20 MB in 200 members: the package reader
// (complemented members inflated in 1024-byte chunks, output grown by
// doubling) against zlib's uncompress of the same members, stored
// uncomplemented and inflated into buffers of their known size.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "types/CDPackage.h"

namespace {

using com::veloq::zavuvivivu::CDPackage;
using Bytes = std::vector<unsigned char>;

constexpr int kMembers = 200;
constexpr size_t kMemberSize = 310 * 1024;

struct Sample {
  std::vector<Bytes> plain;      // each member's zlib stream, as zlib wrote it
  std::vector<size_t> rawSizes;  // each member's inflated size
  Bytes package;                 // the whole package file
};

// Text-like members: words from a small vocabulary in a pseudo-random order,
// so that each compresses about as well as source text does.
const Sample& sample() {
  static const Sample s = [] {
    static const char* const words[] = {"monitor ", "action ", "on all ", "event ", "integer ", "string ", "send ",
                                        "to ", "if ", "then ", "else ", "print ", "route ", "float ", "{ ", "}\n"};
    Sample out;
    out.package = {'V', 'e', 'l', 'o', 'q', 'V', 'I', 'Z', 0x31, 0x00};
    uint32_t seed = 12345;
    for (int m = 0; m < kMembers; ++m) {
      std::string raw = "m" + std::to_string(m) + ".roz" + std::string(1, '\0') + "VUZEZEZOVUVER" + std::string(1, '\0');
      while (raw.size() < kMemberSize) {
        seed = seed * 1103515245u + 12345u;
        raw += words[(seed >> 16) % 16];
        raw += std::to_string((seed >> 8) % 1000);
      }
      uLongf size = compressBound(raw.size());
      Bytes z(size);
      compress2(z.data(), &size, reinterpret_cast<const Bytef*>(raw.data()), raw.size(), Z_DEFAULT_COMPRESSION);
      z.resize(size);
      for (unsigned char b : z) out.package.push_back(static_cast<unsigned char>(~b));
      out.plain.push_back(std::move(z));
      out.rawSizes.push_back(raw.size());
    }
    return out;
  }();
  return s;
}

void BM_VizDecode_Package(benchmark::State& state) {
  const Sample& s = sample();
  std::vector<Bytes> members(kMembers);
  for (auto _ : state) {
    size_t p = 10;
    for (Bytes& out : members) {
      p += CDPackage::vizDecodeBlock(s.package.data() + p, static_cast<unsigned>(s.package.size() - p), out);
    }
    benchmark::DoNotOptimize(members.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.package.size()));
  state.counters["package_MB"] = double(s.package.size()) / 1e6;
}

void BM_VizDecode_ZlibUncompress(benchmark::State& state) {
  const Sample& s = sample();
  std::vector<Bytes> members(kMembers);
  for (auto _ : state) {
    for (int m = 0; m < kMembers; ++m) {
      members[m].resize(s.rawSizes[m]);
      uLongf size = members[m].size();
      uncompress(members[m].data(), &size, s.plain[m].data(), s.plain[m].size());
    }
    benchmark::DoNotOptimize(members.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.package.size()));
}

BENCHMARK(BM_VizDecode_Package)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VizDecode_ZlibUncompress)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
