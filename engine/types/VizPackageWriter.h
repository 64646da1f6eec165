// VizPackageWriter: writes VIZ packages in memory, the form CDPackage reads
// (a header, then each member as a complemented zlib stream), for the packer
// tool (vizpack), the tests and the benchmarks. Stateless; any thread.
#ifndef VQENGINE_TYPES_VIZPACKAGEWRITER_H
#define VQENGINE_TYPES_VIZPACKAGEWRITER_H

#include <string>
#include <vector>

namespace com::veloq::zavuvivivu {

using VizBytes = std::vector<unsigned char>;

// The inflated form of a member: name, 0 byte, type, 0 byte, content.
std::string vizMemberText(const std::string& name, const std::string& type, const std::string& content);
// One member as a package stores it: the zlib stream of raw, every byte
// complemented; throws std::runtime_error when zlib fails.
VizBytes vizMember(const std::string& raw);
// "VeloqVIZ", the version bytes 0x31 0x00, then the members back to back.
VizBytes vizPackage(const std::vector<VizBytes>& members);

}  // namespace com::veloq::zavuvivivu

#endif
