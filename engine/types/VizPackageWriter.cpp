#include "types/VizPackageWriter.h"

#include <zlib.h>

#include <stdexcept>

namespace com::veloq::zavuvivivu {

std::string vizMemberText(const std::string& name, const std::string& type, const std::string& content) {
  return name + std::string(1, '\0') + type + std::string(1, '\0') + content;
}

VizBytes vizMember(const std::string& raw) {
  uLongf size = compressBound(raw.size());
  VizBytes out(size);
  if (compress2(out.data(), &size, reinterpret_cast<const Bytef*>(raw.data()), raw.size(), 1) != Z_OK) {
    throw std::runtime_error("zlib could not compress a VIZ member");
  }
  out.resize(size);
  for (unsigned char& b : out) b = static_cast<unsigned char>(~b);
  return out;
}

VizBytes vizPackage(const std::vector<VizBytes>& members) {
  VizBytes out{'V', 'e', 'l', 'o', 'q', 'V', 'I', 'Z', 0x31, 0x00};
  for (const VizBytes& m : members) out.insert(out.end(), m.begin(), m.end());
  return out;
}

}  // namespace com::veloq::zavuvivivu
