// Content digests over 1 MiB: the engine's MD5, SHA1, SHA256 and SHA3-256
// against OpenSSL's libcrypto in the same run.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <vector>

#include "runtime/HashUtil.h"

namespace {

using com::veloq::zavuvivivu::HashUtil;

// Both runners fetch this buffer before their loop, so building it is not timed and both sides
// digest the same 1048576 bytes.
const std::vector<unsigned char>& mebibyte() {
  static const std::vector<unsigned char> data = [] {
    std::vector<unsigned char> bytes(1 << 20);
    // The product alone repeats every 256 bytes; adding i >> 9 shifts the pattern by one every 512
    // bytes. Byte 0 is 0, for example, while byte 512 is 0 + 1 = 1.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 131 + (i >> 9));
    return bytes;
  }();
  return data;
}

void runOurs(benchmark::State& state, HashUtil::Hash::algorithm_t algorithm) {
  const auto& data = mebibyte();
  for (auto _ : state) benchmark::DoNotOptimize(HashUtil::hash(data.data(), data.size(), algorithm));
  // Iterations times buffer size makes the report show bytes per second, which allows comparison
  // across algorithms.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}

void runOpenSSL(benchmark::State& state, const EVP_MD* md) {
  const auto& data = mebibyte();
  // EVP_MAX_MD_SIZE is large enough for any digest OpenSSL offers, so one buffer serves every md.
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  for (auto _ : state) {
    // The one-shot call does setup, update and finish each time; the final nullptr selects the
    // default implementation.
    EVP_Digest(data.data(), data.size(), out, &length, md, nullptr);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}

void BM_Digest_MD5(benchmark::State& s) { runOurs(s, HashUtil::Hash::ALG_MD5); }
// The descriptor is obtained once, before the timed loop, and belongs to OpenSSL, so nothing here
// frees it.
void BM_Baseline_MD5(benchmark::State& s) { runOpenSSL(s, EVP_md5()); }
void BM_Digest_SHA1(benchmark::State& s) { runOurs(s, HashUtil::Hash::ALG_SHA1); }
void BM_Baseline_SHA1(benchmark::State& s) { runOpenSSL(s, EVP_sha1()); }
void BM_Digest_SHA256(benchmark::State& s) { runOurs(s, HashUtil::Hash::ALG_SHA256); }
void BM_Baseline_SHA256(benchmark::State& s) { runOpenSSL(s, EVP_sha256()); }
void BM_Digest_SHA3_256(benchmark::State& s) { runOurs(s, HashUtil::Hash::ALG_SHA3_256); }
void BM_Baseline_SHA3_256(benchmark::State& s) { runOpenSSL(s, EVP_sha3_256()); }

BENCHMARK(BM_Digest_MD5);
BENCHMARK(BM_Baseline_MD5);
BENCHMARK(BM_Digest_SHA1);
BENCHMARK(BM_Baseline_SHA1);
BENCHMARK(BM_Digest_SHA256);
BENCHMARK(BM_Baseline_SHA256);
BENCHMARK(BM_Digest_SHA3_256);
BENCHMARK(BM_Baseline_SHA3_256);

}  // namespace

BENCHMARK_MAIN();
