// Where an installed program finds its installation. The Java start, the
// class loaders and the bundled Python look below VELOQ_HOME ("lib/*.jar",
// "etc/", "third_party/python"); a program installed by `cmake --install`
// sits in the installation's "bin/", so when VELOQ_HOME is not set the
// server takes the folder above its own as the home, provided that folder
// holds "lib/vq-util.jar" (the archive every Java start needs). The server
// of the build tree (engine/server/) finds no such folder above it and keeps
// the environment as it was, so the build tree's runs are unchanged. A
// VELOQ_HOME given relative to the working folder (`VELOQ_HOME=build`) is
// made absolute: the Java start names files below it as file: URLs.
//
// Thread safety: adoptInstallationHome changes the environment; call it on
// the main thread before other threads exist. installationHome is pure.
#ifndef VQENGINE_SERVER_INSTALLATIONHOME_H
#define VQENGINE_SERVER_INSTALLATIONHOME_H

#include <string>

namespace com::veloq::zavuvivivu {

// The installation folder of the program at executablePath (the folder above
// the program's own, made absolute and without symbolic links) when it holds
// "lib/vq-util.jar"; "" otherwise (also when the path does not exist).
std::string installationHome(const std::string& executablePath);

// Sets VELOQ_HOME to installationHome of this process's program when
// VELOQ_HOME is unset and the program is installed; a relative VELOQ_HOME
// becomes the absolute path of that folder below the working folder
// (without "." and ".." steps); otherwise does nothing.
void adoptInstallationHome();

}  // namespace com::veloq::zavuvivivu

#endif
