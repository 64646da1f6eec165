// A VIZ package, as a client injects one: the header, then each member's
// complemented zlib stream inflated within the package's size limit and
// split into its name, type and content. The first byte chooses: even, the
// rest is the package file itself; odd, the rest is the inflated members,
// separated by 0x01 bytes, which the target compresses and complements into
// a well-formed file, so that the member format itself is explored past
// the compression. A bad package must end in its ZavuvivivuException and
// leave no package registered, never a crash.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "FuzzLog.h"
#include "types/CDPackage.h"

using com::veloq::zavuvivivu::CDPackage;

namespace {

// A package file of members: the header, then each member deflated with
// every byte complemented.
std::vector<unsigned char> packageOf(const std::string& members) {
  std::vector<unsigned char> file = {'V', 'e', 'l', 'o', 'q', 'V', 'I', 'Z', 0x31, 0x00};
  size_t at = 0;
  while (at <= members.size()) {
    size_t end = members.find('\x01', at);
    if (end == std::string::npos) end = members.size();
    const std::string member = members.substr(at, end - at);
    uLongf length = compressBound(member.size());
    std::vector<unsigned char> deflated(length);
    compress(deflated.data(), &length, reinterpret_cast<const Bytef*>(member.data()), member.size());
    for (uLongf i = 0; i < length; ++i) file.push_back(static_cast<unsigned char>(~deflated[i]));
    at = end + 1;
  }
  return file;
}

}  // namespace

// The process logger writes everything the input makes it log, to /dev/null.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  com::veloq::fuzz::fuzzLog();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  com::veloq::fuzz::FuzzInput input(data, size);
  const bool members = (input.byte() & 1) != 0;
  const std::string rest = input.rest();
  const std::vector<unsigned char> file = members ? packageOf(rest) : std::vector<unsigned char>(rest.begin(), rest.end());
  const uint32_t before = CDPackage::getHighestUid();
  try {
    CDPackage::Ref package(new CDPackage("fuzz.viz", file.data(), static_cast<unsigned>(file.size())));
    for (const auto& member : package->getFiles()) {
      if (member->content()[member->contentLength()] != 0) __builtin_trap();
    }
  } catch (const std::exception&) {
    // The package's error: nothing was registered for it.
    if (CDPackage::getCDPackage(before + 1)) __builtin_trap();
  }
  return 0;
}
