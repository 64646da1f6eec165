// vizpack: packs files into a VIZ package, each as a member of the given
// type named after its file, for `feedtool -c` to inject into a running
// server (the build packs the tick sample's events so):
//   vizpack <output.viz | -> <EVENT | VUZEZEZOVUVER | ZIVO> <file>...
// "-" writes the package to standard output. Its console output (usage and
// failures on the error stream) is its product, not logging.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "common/FileKind.h"
#include "common/SystemReason.h"
#include "common/UnreadArgument.h"
#include "types/VizPackageWriter.h"

namespace viz = com::veloq::zavuvivivu;
using com::veloq::tools::notRegularFile;
using com::veloq::tools::unknownOption;
using com::veloq::tools::withSystemReason;

namespace {

// The member types a server takes from a package: events, ROZ source, Java
// application archives.
constexpr const char* kTypes[] = {"EVENT", "VUZEZEZOVUVER", "ZIVO"};

// The content of the member file at path; false, with the failure said,
// when it cannot be read. Only a regular file is packed: a folder cannot be
// read as one, and a pipe or a device may never end.
bool readMember(const char* path, std::string& content) {
  struct stat info {};
  if (::stat(path, &info) != 0) {
    const int error = errno;
    std::cerr << "vizpack: " << withSystemReason("cannot read " + std::string(path), error) << std::endl;
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    std::cerr << "vizpack: cannot pack " << path << ": " << notRegularFile(info.st_mode) << std::endl;
    return false;
  }
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  try {
    if (in) content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } catch (const std::exception&) {
    in.setstate(std::ios::badbit);
  }
  if (!in) {
    const int error = errno;
    std::cerr << "vizpack: " << withSystemReason("cannot read " + std::string(path), error) << std::endl;
    return false;
  }
  return true;
}

// Whether the output, standard output when it is "-", is the file at input
// (the same file, also through a link or a second name): writing it would
// replace what is packed.
bool isTheOutput(const char* output, const char* input) {
  struct stat written {};
  struct stat read {};
  const bool toStdout = std::strcmp(output, "-") == 0;
  if ((toStdout ? ::fstat(STDOUT_FILENO, &written) : ::stat(output, &written)) != 0) return false;
  if (::stat(input, &read) != 0) return false;
  return written.st_dev == read.st_dev && written.st_ino == read.st_ino;
}

int usage(int status = 2) {
  std::cerr << "Usage: vizpack <output.viz | -> <member type> <file>...\n"
               "Packs each file as a member named after it, of the member type:\n"
               "    EVENT          a file of events, one a line (.evt)\n"
               "    VUZEZEZOVUVER  ROZ source (.mon)\n"
               "    ZIVO           a Java application archive (.jar)\n"
               "'-' writes the package to standard output; inject it with feedtool -c.\n"
               "-h or --help prints this text; a file whose name begins with '-' is named\n"
               "with its folder (./-x)."
            << std::endl;
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  // Only help is an option: any other word that looks like one is a
  // mistake, never an output or an input to take by that name.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) return usage(0);
    if (argv[i][0] == '-' && argv[i][1] != '\0') {
      std::cerr << "vizpack: " << unknownOption(argv[i], {"-h", "--help"}) << std::endl;
      return usage();
    }
  }
  if (argc < 4) {
    std::cerr << "vizpack: " << (argc < 2 ? "no output named" : argc < 3 ? "no member type named" : "no file to pack")
              << std::endl;
    return usage();
  }
  bool known = false;
  for (const char* type : kTypes) known = known || std::strcmp(argv[2], type) == 0;
  if (!known) {
    std::cerr << "vizpack: unknown member type " << argv[2] << std::endl;
    return usage();
  }
  // Refused before anything is read or written: the output opened would
  // be emptied before its own bytes were packed.
  for (int i = 3; i < argc; ++i) {
    if (isTheOutput(argv[1], argv[i])) {
      const std::string output = std::strcmp(argv[1], "-") == 0 ? "standard output" : argv[1];
      std::cerr << "vizpack: cannot write " << output << ": it is " << argv[i]
                << ", a file to pack (the package would replace it)" << std::endl;
      return 2;
    }
  }
  std::vector<viz::VizBytes> members;
  for (int i = 3; i < argc; ++i) {
    std::string content;
    if (!readMember(argv[i], content)) return 1;
    const std::string path = argv[i];
    const std::string name = path.substr(path.find_last_of('/') + 1);
    members.push_back(viz::vizMember(viz::vizMemberText(name, argv[2], content)));
  }
  const viz::VizBytes package = viz::vizPackage(members);
  const bool toStdout = std::strcmp(argv[1], "-") == 0;
  std::ofstream file;
  errno = 0;
  if (!toStdout) file.open(argv[1], std::ios::binary);
  std::ostream& out = toStdout ? std::cout : file;
  out.write(reinterpret_cast<const char*>(package.data()), static_cast<std::streamsize>(package.size()));
  out.flush();
  if (!out) {
    const int error = errno;
    std::cerr << "vizpack: " << withSystemReason("cannot write " + std::string(argv[1]), error) << std::endl;
    return 1;
  }
  return 0;
}
