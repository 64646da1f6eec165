#include "testsupport/PersistentApplication.h"

#include <fstream>
#include <utility>

#include "testsupport/ChildProcess.h"

namespace com::veloq::zavuvivivu::testsupport {

PersistentApplication::PersistentApplication(const std::string& monitor, const std::string& events)
    : PersistentApplication(std::vector<std::string>{"app.mon", "app.evt"}) {
  std::ofstream(path("app.mon")) << monitor;
  std::ofstream(path("app.evt")) << events;
}

PersistentApplication::PersistentApplication(const std::vector<std::string>& list) : dir_("serverpersist") {
  std::ofstream config(path("config.yaml"));
  config << "zavuvivivu:\n  initialization:\n    list:\n";
  for (const std::string& name : list) config << "      - ${PARENT_DIR}/" << name << "\n";
}

std::vector<std::string> PersistentApplication::args(std::vector<std::string> more) const {
  return argsOn(freePort(), std::move(more));
}

std::vector<std::string> PersistentApplication::argsOn(unsigned short port, std::vector<std::string> more) const {
  std::vector<std::string> args{"--config", path("config.yaml"), "-p", std::to_string(port),
                                "-P", "-PstoreLocation=" + dir_.path()};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

}  // namespace com::veloq::zavuvivivu::testsupport
