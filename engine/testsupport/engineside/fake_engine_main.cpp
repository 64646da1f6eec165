// vq_fake_engine <port> <script file> <record file>: serves a FakeEngine on
// port until SIGTERM, then shuts messaging down and exits 0. Once it serves,
// it writes the line "ready" to the record file.
#include <csignal>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "FakeEngine.h"
#include "transport/MessageTransfer.h"

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  std::ifstream in(argv[2]);
  std::stringstream text;
  text << in.rdbuf();
  com::veloq::testsupport::FakeEngine engine(com::veloq::testsupport::FakeEngineScript::parse(text.str()), argv[3]);
  engine.start(static_cast<unsigned short>(std::stoi(argv[1])));
  engine.record("ready");
  int signal = 0;
  sigwait(&signals, &signal);
  engine.stop();
  com::veloq::message::ShutdownMessageTransfer(false);
  return 0;
}
