// vizpack: packs files into a VIZ package at build time, each as a member of
// the given type named after the file, for the sample that feedtool sends.
//   vizpack <output.viz> <member type> <file>...
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "testsupport/VizPackageBuilder.h"

namespace viz = com::veloq::zavuvivivu::testsupport;

int main(int argc, char** argv) {
  if (argc < 4) {
    std::cerr << "Usage: vizpack <output.viz> <member type> <file>..." << std::endl;
    return 2;
  }
  std::vector<viz::VizBytes> members;
  for (int i = 3; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    if (!in) {
      std::cerr << "vizpack: cannot read " << argv[i] << std::endl;
      return 1;
    }
    const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string path = argv[i];
    const std::string name = path.substr(path.find_last_of('/') + 1);
    members.push_back(viz::vizMember(viz::vizMemberText(name, argv[2], content)));
  }
  const viz::VizBytes package = viz::vizPackage(members);
  std::ofstream out(argv[1], std::ios::binary);
  out.write(reinterpret_cast<const char*>(package.data()), static_cast<std::streamsize>(package.size()));
  return out ? 0 : 1;
}
