// opsdesk: manages one running component (the server or any process with
// generic component management) from the command line: queries of its
// identity and process, its connections and information categories, and
// actions (log level, log files, disconnections, requests, shutdown, deep
// pings), run in one fixed order whatever the order of the options.
// With --pid it manages only the component that is that process: a script
// that started a server waits for that server (-W), not for whatever
// answers on the port, and stops as soon as the server has ended, with the
// errors of the server's last start when --log names its log (StartLog).
//
// Exit status: 0 success (also -h, -V); 1 the library or the connection
// failed (with --pid also: the process ended, or another one answered); 2 a refused command line, a failed action, an output file that
// cannot be opened, a failed closing step or Control-C; 3 a failed deep
// ping when nothing later failed.
//
// Thread safety: the tool runs on the main thread; a Control-C is handled
// on a thread of its own (InterruptRelay).
#ifndef VQTOOLS_OPSDESK_OPSDESK_H
#define VQTOOLS_OPSDESK_OPSDESK_H

#include <ostream>

#include "management/GenericComponentConnection.h"
#include "management/GenericComponentInfo.h"
#include "platform/SignalHandler.h"

namespace com::veloq::tools::opsdesk {

// The program's main, after the process entry converted the arguments.
int vq_main(int argc, char** argv);

// The usage text on the error stream; port decides the range lines.
void printUsage(int port);

// SIGINT's handler object: it only wakes the relay thread, which shuts the
// library down and ends the process with 2.
class me_sighandler : public ShutdownSignalHandler {
 public:
  ~me_sighandler() override = default;
  void invoke(int signal) override;
};

// The printed forms of connection and information records.
std::ostream& operator<<(std::ostream& out, generic_component::GenericComponentConnection* connection);
std::ostream& operator<<(std::ostream& out, generic_component::GenericComponentSender* sender);
std::ostream& operator<<(std::ostream& out, generic_component::GenericComponentReceiver* receiver);
std::ostream& operator<<(std::ostream& out, generic_component::GenericComponentInfo* info);
std::ostream& operator<<(std::ostream& out, generic_component::GenericComponentInfoTuple* tuple);

}  // namespace com::veloq::tools::opsdesk

#endif
