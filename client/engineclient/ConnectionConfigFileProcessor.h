// ConnectionConfigFileProcessor: reads a small text file that names a set of
// engines and the event connections to make between them.
//
// One engine per line, four fields separated by ':' (missing trailing fields
// may be left out):  name : host : port : connections
//   host defaults to "localhost", port to 15903 (1..65535);
//   connections is a comma-separated list of source engines, each followed
//   optionally by a brace-enclosed comma-separated list of channels:
//     A:::B{c1,c2},C    engine A receives c1 and c2 from B, and everything
//                       from C.
// Blank lines and lines beginning with '#' are ignored, a '#' elsewhere starts
// a comment, blanks and tabs inside the connection list are dropped, carriage
// returns are dropped anywhere, and a leading UTF-8 byte-order mark is
// removed (without one, nativeInput converts the text from the process's
// code page).
//
//   int result;
//   ConnectionConfigFileProcessor p(in, /*disconnect=*/false, /*verbose=*/true, false, result);
//   p.go();
//
// go() parses, connects to every engine (connectToEngine), asks each target
// engine to attach itself as an event consumer to its sources (or, in
// disconnect mode, to detach) and disconnects again; the links made live on
// in the engines. The library must be initialised first (engineInit).
//
// Failures are EngineException with the result code set: 0 done, 1 an engine
// could not be connected to, 4 an engine refused a connection, 5 any other
// failure (input, syntax, names, ports, no connections, a failed attach or
// detach). Verbose progress lines go to standard error.
//
// Thread safety: a processor is used by one thread.
#ifndef VQCLIENT_ENGINECLIENT_CONNECTIONCONFIGFILEPROCESSOR_H
#define VQCLIENT_ENGINECLIENT_CONNECTIONCONFIGFILEPROCESSOR_H

#include <cstdint>
#include <istream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "vqengineclient/EngineClient.h"

namespace com::veloq::engine {

class ConnectionConfigFileProcessor {
 public:
  // One event connection: the engine it comes from and its channels in file
  // order (none: every channel).
  struct Connection {
    std::string source;
    std::vector<std::string> channels;
  };

  struct EngineDetails {
    // Null until connected; not disconnected by the destructor.
    EngineManagement* connection = nullptr;
    std::string name;
    std::string host;
    uint16_t port = 0;
    std::vector<Connection> connections;
  };

  // Reads all of in at once (nothing when it has already failed or ended).
  ConnectionConfigFileProcessor(std::istream& in, bool disconnect, bool verbose, bool nativeInput, int& result);
  // disconnectSlow and mode are passed to every attach and detach.
  ConnectionConfigFileProcessor(std::istream& in, bool disconnect, bool verbose, bool nativeInput, int& result,
                                bool disconnectSlow, EngineManagement::ConnectMode mode);
  // Disconnects from every engine still connected.
  virtual ~ConnectionConfigFileProcessor();
  ConnectionConfigFileProcessor(const ConnectionConfigFileProcessor&) = delete;
  ConnectionConfigFileProcessor& operator=(const ConnectionConfigFileProcessor&) = delete;

  // Parses, checks, connects, makes or removes the connections and
  // disconnects; the result is 0 when it returns.
  void go();

  // Every engine line into the engine table.
  void parseFile();
  // Appends the connections of one line's connection list.
  void parseConnections(const std::string& text, std::vector<Connection>& connections, unsigned int line);
  // One item of a connection list.
  void parseConnection(const std::string& text, Connection& connection, unsigned int line);
  // Every source must be an engine of the table.
  void checkEngineNames();
  // Connects to every engine of the table (result 1 on failure).
  void connectToEngines();
  // Attaches (detaches) every target to (from) its sources.
  void createConnections();
  // Disconnects from every connected engine and empties the table.
  void disconnectFromEngines();
  // Sets the result to 5 and throws "Syntax error on line <line>: <message>".
  [[noreturn]] void reportSyntaxError(unsigned int line, const char* message);

  // One line without its line feed and carriage returns; true when the input
  // ended (line holds what was read before the end).
  static bool readLine(std::istream& in, std::string& line);
  // Removes blanks and tabs at both ends.
  static void trim(std::string& text);
  // Throws "Failed to read config data from stream." when in has failed.
  static void checkFail(std::istream& in);
  // Writes the details to standard output (a diagnostic).
  static void printDetails(EngineDetails& details);

  // The engine table, by name.
  const std::map<std::string, std::unique_ptr<EngineDetails>>& engines() const { return m_engines; }
  bool connectionsSeen() const { return m_connectionsSeen; }

 private:
  std::map<std::string, std::unique_ptr<EngineDetails>> m_engines;
  std::istringstream m_text;
  bool m_connectionsSeen = false;
  bool m_disconnect;
  bool m_verbose;
  bool m_nativeInput;
  bool m_disconnectSlow = false;
  EngineManagement::ConnectMode m_mode = EngineManagement::CONNECT_LEGACY;
  int& m_result;
};

}  // namespace com::veloq::engine

#endif
