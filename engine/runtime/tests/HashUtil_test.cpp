// The four content digests and HashUtil: published vectors, messages that
// end on and around block boundaries, piecewise adds, and getHash leaving
// the running message intact.
#include "runtime/HashUtil.h"
#include "runtime/ShaExtensions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace com::veloq::zavuvivivu {
namespace {

using Alg = HashUtil::Hash::algorithm_t;

// Byte i is i * 7 + 3 modulo 256: 3, 10, 17 and so on, reaching 255 at i = 36 and wrapping to 6 at
// i = 37. As 7 is odd, the sequence repeats only after 256 bytes, so neighbouring 64-byte blocks
// differ and a skipped or swapped block changes the digest.
std::vector<unsigned char> pattern(size_t n) {
  std::vector<unsigned char> bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<unsigned char>(i * 7 + 3);
  return bytes;
}

// One message and its expected digests in lowercase hex, one per algorithm.
struct Vector {
  size_t length;  // SIZE_MAX: the text "abc"; otherwise pattern(length)
  const char* md5;
  const char* sha1;
  const char* sha256;
  const char* sha3;
};

// Marks the row whose message is not a pattern; no real message can have this length.
constexpr size_t kAbc = SIZE_MAX;

// 55 bytes finish in one block, 56 to 63 need two; 135 and 136 straddle
// the SHA3-256 rate (135 leaves one free byte: the single 0x86 pad).
const Vector kVectors[] = {
    {0, "d41d8cd98f00b204e9800998ecf8427e", "da39a3ee5e6b4b0d3255bfef95601890afd80709",
     "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
     "a7ffc6f8bf1ed76651c14756a061d662f580ff4de43b49fa82d80a4b80f8434a"},
    {kAbc, "900150983cd24fb0d6963f7d28e17f72", "a9993e364706816aba3e25717850c26c9cd0d89d",
     "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
     "3a985da74fe225b2045c172d6bd390bd855f086e3e9d525b46bfe24511431532"},
    {55, "52c0e574e1198de5fe3f8f11440dcb1b", "ddf57317ef34bfee3b6df83d359098930eb278bc",
     "e7313d333c272e639f790978283f9eb392e843d0f29b7016828bb1daa4aac70b",
     "7b08ced19b17fcd5e225b1a8b489387e122c18d2d31a5f70325310ca210c7cfa"},
    {56, "46c9907fc908ee68b1e7b8e71286a518", "a0d492bb0fc889d0eca3bc137066ab6f4f74f369",
     "4324d65f3c103567f5589c710bc08f8523f929a9272e3af36fc968e52abc6c27",
     "e72d9fadd664156719a0861a4b0786cbf80ac2638bd4e6dd0b473876c78a78f7"},
    {63, "a62f6d59e837867693f042f5b8f5a236", "c55856749bef509bdfe6bfebfc7bf4e793e82132",
     "81c80242132f230c3bd41b3e63bbcff16107339549214a99614ff26664625055",
     "1275539a6596eb01fbc83a54af2f2994aa7ea8beb0b0d440ae07c620ad8eaa9f"},
    {64, "7160b8fb5e9e4023d549c3971fbaeead", "bede92be29c3874e1b54ddc77988d606fc857a8e",
     "39e3d7b6b5d075d37d053ad89b24b41bef4f3c29760c84447cab3f3be1882241",
     "85c576bd8097a119432293d7b09da76d336aff9acda1c0708cf03bdd999911cd"},
    {135, "3f60e7e290ce1e941cfa3fd7fc031695", "cdc7e923d8db0f586dd02a0b105307d1fe6b6223",
     "357ebb96ceaad098f322cd545ff898c7948507845a63c727fcf6b27ff37ceac4",
     "d9dcf1f98e49a79b0643a9e68fef48079ff8777c5e7e7f93469ded65f192ac71"},
    {136, "cd62db9573f2e9e2dc335b7b91f4ccfa", "72e7808c7305c5af1aadee254f089323b6e5e255",
     "cafc3beeb530a50bb73465c4593bac4fd06a74a4f5203ec651e858aa03024be7",
     "743bd32e775ac7387a57d4d574c89ddef5ebcb08bb5cc6b88c55a27b5035cc45"},
    {1000, "10046f077f2082ac19676b8079f1cb1a", "4231a8a50a10fa9758db8ec71fdef855b751048a",
     "1e9bc38cbf860b9ec31918b065f9b52476c549a782e0e7990bed8ce3868d2371",
     "bd8b4d76041e0135e53fab1aaf425c7b1c129d8878ffb64cc31230ccafd7dc7c"},
};

std::vector<unsigned char> message(const Vector& v) {
  if (v.length == kAbc) return {'a', 'b', 'c'};
  return pattern(v.length);
}

// MD5 has no case of its own and is reached through default, as is any value not listed, which
// matches what UnknownAlgorithmMeansMD5 expects of HashUtil.
const char* expected(const Vector& v, Alg alg) {
  switch (alg) {
    case Alg::ALG_SHA1: return v.sha1;
    case Alg::ALG_SHA256: return v.sha256;
    case Alg::ALG_SHA3_256: return v.sha3;
    default: return v.md5;
  }
}

const Alg kAlgorithms[] = {Alg::ALG_MD5, Alg::ALG_SHA1, Alg::ALG_SHA256, Alg::ALG_SHA3_256};

TEST(HashUtilTest, PublishedAndBoundaryVectors) {
  for (const Vector& v : kVectors) {
    const auto bytes = message(v);
    for (Alg alg : kAlgorithms) {
      // Names the length and algorithm in a failure, since every combination runs through the same
      // EXPECT line.
      SCOPED_TRACE(testing::Message() << "length " << bytes.size() << " algorithm " << alg);
      EXPECT_EQ(expected(v, alg), HashUtil::hash(bytes.data(), bytes.size(), alg));
    }
  }
}

TEST(HashUtilTest, PiecewiseAddsGiveTheWholeDigest) {
  const auto bytes = pattern(1000);
  for (Alg alg : kAlgorithms) {
    // The sizes sit on and beside the 64-byte block and around the 136-byte SHA3-256 rate, so
    // buffered bytes are topped up at changing offsets. With 63, for example, the second add
    // completes the first block with its first byte and leaves 62 bytes waiting.
    for (size_t piece : {size_t(1), size_t(63), size_t(64), size_t(65), size_t(135), size_t(137)}) {
      SCOPED_TRACE(testing::Message() << "algorithm " << alg << " piece " << piece);
      HashUtil::Hash digest(alg);
      // The last piece is cut to what remains: 1000 bytes in pieces of 63 make 15 full adds and
      // one of 55.
      for (size_t at = 0; at < bytes.size(); at += piece) digest.add(bytes.data() + at, std::min(piece, bytes.size() - at));
      // Index 8 is the 1000-byte row and must stay in step with the pattern length above; a row
      // inserted before it would shift it.
      EXPECT_EQ(expected(kVectors[8], alg), digest.getHash());
    }
  }
}

// Finishing a digest pads the message, so getHash must not let that padding reach the running
// state. A second call has to give the same text, and bytes added afterwards must continue the
// message as if no digest had been taken.
TEST(HashUtilTest, GetHashLeavesTheMessageRunning) {
  for (Alg alg : kAlgorithms) {
    SCOPED_TRACE(testing::Message() << "algorithm " << alg);
    HashUtil::Hash digest(alg);
    digest.add("a", 1);
    const std::string once = digest.getHash();
    EXPECT_EQ(once, digest.getHash());
    EXPECT_EQ(once, HashUtil::hash(reinterpret_cast<const unsigned char*>("a"), 1, alg));
    digest.add("bc", 2);
    // Index 1 is the "abc" row: "a" and "bc" were added on either side of the getHash calls.
    EXPECT_EQ(expected(kVectors[1], alg), digest.getHash());
  }
}

TEST(HashUtilTest, UnknownAlgorithmMeansMD5) {
  const unsigned char abc[] = {'a', 'b', 'c'};
  // Both numbers are outside the four named algorithms, and the result must be the MD5 digest of
  // "abc" from the table.
  EXPECT_EQ("900150983cd24fb0d6963f7d28e17f72", HashUtil::hash(abc, 3, static_cast<Alg>(7)));
  EXPECT_EQ("900150983cd24fb0d6963f7d28e17f72", HashUtil::hash(abc, 3, static_cast<Alg>(-1)));
}

TEST(HashUtilTest, DigestClassesResetAndGiveRawBytes) {
  MD5 md5;
  md5.add("junk", 4);
  // The call operator must start afresh; if "junk" were still part of the message, the digest
  // would not be that of "abc".
  EXPECT_EQ("900150983cd24fb0d6963f7d28e17f72", md5(std::string("abc")));
  unsigned char raw[SHA256::kDigestBytes];
  SHA256 sha256;
  sha256.add("abc", 3);
  // This form writes the bytes themselves, not hex. The first and last are compared with the ends
  // of the table's SHA-256 text for "abc", "ba" and "ad".
  sha256.getHash(raw);
  EXPECT_EQ(0xba, raw[0]);
  EXPECT_EQ(0xad, raw[31]);
  SHA1 sha1;
  EXPECT_EQ("a9993e364706816aba3e25717850c26c9cd0d89d", sha1("abc", 3));
  SHA3 sha3(SHA3::SHA3_512);
  // The SHA-3 rate is 200 bytes less twice the digest size: 200 - 2 * 64 = 72.
  EXPECT_EQ(72u, sha3.blockSize());
  sha3.add("abc", 3);
  sha3.reset();
  // 64 digest bytes make 128 hex digits; falling back to a 256-bit digest on reset would give 64.
  EXPECT_EQ(128u, sha3(std::string("abc")).size());  // the size survives reset
  EXPECT_EQ(sha3(std::string("abc")),
            "b751850b1a57168a5693cd924b6b096e08f621827444f70d884f5d0240d2712e10e116e9192af3c91a7ec57647e3934057340b4cf408d5a56592f8274eec53f0");
}

// The vectors above run whichever compression this processor selects; the
// other form must agree with it block for block.
TEST(HashUtilTest, PortableAndInstructionCompressionAgree) {
  // Without the instructions the second form cannot run, so the test is skipped rather than
  // failed.
  if (!shaExtensionsAvailable()) GTEST_SKIP() << "no SHA instructions on this processor";
  // Nine whole 64-byte blocks, because the compression functions take a block count and do no
  // padding.
  const auto blocks = pattern(64 * 9);
  // Any starting state will do as long as both forms get the same one, since only their agreement
  // is tested. The compression updates the array in place, so each form needs its own copy.
  uint32_t portable1[5] = {1, 2, 3, 4, 5}, native1[5] = {1, 2, 3, 4, 5};
  SHA1::compressPortable(portable1, blocks.data(), 9);
  sha1CompressWithExtensions(native1, blocks.data(), 9);
  EXPECT_TRUE(std::equal(portable1, portable1 + 5, native1));
  uint32_t portable256[8] = {1, 2, 3, 4, 5, 6, 7, 8}, native256[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  SHA256::compressPortable(portable256, blocks.data(), 9);
  sha256CompressWithExtensions(native256, blocks.data(), 9);
  EXPECT_TRUE(std::equal(portable256, portable256 + 8, native256));
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
