/*
 * Turns the configuration text into a table of engines and then acts on it. The constructor reads
 * and converts the whole input into m_text, and go() runs the stages in order: parse, check names,
 * connect, attach or detach, disconnect. The stages share m_engines, which is ordered by name, so
 * engines are handled in that order and not in file order. A failing stage sets m_result before it
 * throws, and the destructor then closes whatever connections are still open.
 */
#include "engineclient/ConnectionConfigFileProcessor.h"

#include <iostream>
#include <utility>

#include "engineclient/EngineException.h"
#include "vqcommon/vq_memory.h"
#include "vqcommon/vq_utf8.h"

namespace com::veloq::engine {
namespace {

constexpr const char* kReadFailure = "Failed to read config data from stream.";

bool isBlankOrTab(char c) { return c == ' ' || c == '\t'; }

// The text after the first ':' of rest (all of it when there is none); rest
// keeps what came before.
std::string splitField(std::string& rest) {
  const size_t colon = rest.find(':');
  // Without a colon rest stays whole and the field after it is empty, which is how missing
  // trailing fields come to take their defaults.
  if (colon == std::string::npos) return {};
  std::string after = rest.substr(colon + 1);
  rest.resize(colon);
  return after;
}

// The decimal number at the start of text (reading stops at the first other
// character), saturated above the port range; 0 when there is none.
unsigned long portNumber(const std::string& text) {
  unsigned long n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    n = n * 10 + static_cast<unsigned long>(c - '0');
    // Stops before a long digit string can overflow: "99999999" returns 65536 at its fifth digit,
    // and parseFile rejects that value.
    if (n > 65535) return 65536;
  }
  return n;
}

}  // namespace

ConnectionConfigFileProcessor::ConnectionConfigFileProcessor(std::istream& in, bool disconnect, bool verbose,
                                                             bool nativeInput, int& result)
    : m_disconnect(disconnect), m_verbose(verbose), m_nativeInput(nativeInput), m_result(result) {
  std::string contents;
  // A stream that is already unusable leaves the text empty, so go() later ends with "No
  // connections specified."
  if (in.good()) {
    contents.reserve(16);
    char c;
    while (in.get(c)) contents.push_back(c);
  }
  if (vq_hasUTF8BOM(contents.c_str())) {
    // The mark is three bytes long. It shows that the text is UTF-8 already, so the code page
    // conversion is skipped even with nativeInput.
    contents.erase(0, 3);
  } else if (m_nativeInput && !contents.empty()) {
    std::unique_ptr<char, void (*)(void*)> converted(vq_CstrToUTF8(contents.c_str()), vq_free);
    // If the conversion yields null, the text is kept as it was read.
    if (converted) contents = converted.get();
  }
  m_text.str(contents);
}

ConnectionConfigFileProcessor::ConnectionConfigFileProcessor(std::istream& in, bool disconnect, bool verbose,
                                                             bool nativeInput, int& result, bool disconnectSlow,
                                                             EngineManagement::ConnectMode mode)
    : ConnectionConfigFileProcessor(in, disconnect, verbose, nativeInput, result) {
  // Setting these after the delegated constructor is early enough, because reading the input uses
  // neither.
  m_disconnectSlow = disconnectSlow;
  m_mode = mode;
}

ConnectionConfigFileProcessor::~ConnectionConfigFileProcessor() {
  const bool verbose = m_verbose;
  // Progress lines are muted for the clean-up, which matters after a failure in go(), when engines
  // may still be connected.
  m_verbose = false;
  disconnectFromEngines();
  m_verbose = verbose;
}

void ConnectionConfigFileProcessor::go() {
  // Preset to the general failure code, so an exception from a stage that sets no code of its own
  // still reports 5. Only the last line of go() makes it 0.
  m_result = 5;
  parseFile();
  // Must come before createConnections, which looks up each source with at() and relies on finding
  // it.
  checkEngineNames();
  if (!m_connectionsSeen) {
    m_result = 5;
    throw EngineException("No connections specified.");
  }
  if (m_verbose) std::cerr << "Successfully parsed input data" << std::endl;
  connectToEngines();
  createConnections();
  disconnectFromEngines();
  m_result = 0;
}

void ConnectionConfigFileProcessor::connectToEngines() {
  for (auto& [name, details] : m_engines) {
    if (m_verbose) {
      std::cerr << "Connecting to engine " << name << " (host " << details->host << ", port " << details->port
                << ")..." << std::flush;
    }
    try {
      details->connection = connectToEngine(details->host.c_str(), details->port, false, nullptr);
    } catch (const EngineException& e) {
      if (m_verbose) std::cerr << std::endl;
      m_result = 1;
      // Engines connected earlier in the loop stay in the table with their connection set, and
      // disconnectFromEngines closes them later.
      throw EngineException(("Failed to connect to engine " + name + " (host " + details->host + ", port " +
                             std::to_string(details->port) + "): " + e.what())
                                .c_str());
    }
    if (m_verbose) std::cerr << " connected" << std::endl;
  }
}

void ConnectionConfigFileProcessor::createConnections() {
  for (auto& [target, details] : m_engines) {
    for (const Connection& connection : details->connections) {
      std::vector<const char*> channels;
      // The pointers borrow from connection.channels, which must stay unchanged until the attach
      // or detach call returns.
      for (const std::string& channel : connection.channels) channels.push_back(channel.c_str());
      // The null ends the list. A connection without channels passes an array holding just this
      // null.
      channels.push_back(nullptr);
      EngineManagement* source = m_engines.at(connection.source)->connection;
      try {
        if (m_disconnect) {
          details->connection->detachAsEventConsumerFrom(source, channels.data(), m_mode);
        } else if (!details->connection->attachAsEventConsumerTo(source, channels.data(), m_disconnectSlow,
                                                                 m_mode)) {
          // This exception is caught by the handler just below, which adds the engine names to the
          // message. Setting 4 first lets the handler tell a refusal from an error thrown by the
          // call, which becomes 5.
          m_result = 4;
          throw EngineException("Engine unable to make connection.");
        }
      } catch (const EngineException& e) {
        if (m_result != 4) m_result = 5;
        throw EngineException(("An error was returned by target engine " + target + " while trying to " +
                               (m_disconnect ? "disconnect it from" : "connect it to") + " source engine " +
                               connection.source + ": " + e.what())
                                  .c_str());
      }
      if (m_verbose) {
        std::cerr << (m_disconnect ? "Disconnected" : "Connected") << " target engine " << target
                  << (m_disconnect ? " from" : " to") << " source engine " << connection.source << std::endl;
      }
    }
  }
  if (m_verbose) {
    std::cerr << (m_disconnect ? "Finished destroying connections" : "All connections created successfully")
              << std::endl;
  }
}

void ConnectionConfigFileProcessor::disconnectFromEngines() {
  for (auto& [name, details] : m_engines) {
    // Engines that were never reached, for example after an earlier one failed to connect, have
    // nothing to close.
    if (details->connection == nullptr) continue;
    if (m_verbose) std::cerr << "Disconnecting from engine " << name << "..." << std::flush;
    disconnectFromEngine(details->connection);
    details->connection = nullptr;
    if (m_verbose) std::cerr << " done" << std::endl;
  }
  // With the table empty, the destructor's call after a successful go() finds nothing to do.
  m_engines.clear();
}

void ConnectionConfigFileProcessor::checkFail(std::istream& in) {
  if (in.fail() || in.bad()) throw EngineException(kReadFailure);
}

bool ConnectionConfigFileProcessor::readLine(std::istream& in, std::string& line) {
  line.clear();
  char c;
  while (in.get(c)) {
    // False means more may follow. Text that ends in a line feed therefore yields one last empty
    // line, which parseFile skips as blank.
    if (c == '\n') return false;
    if (c != '\r') line.push_back(c);
  }
  // The read stopped for a reason other than the end of the input.
  if (!in.eof()) throw EngineException(kReadFailure);
  return true;
}

void ConnectionConfigFileProcessor::trim(std::string& text) {
  size_t start = 0;
  while (start < text.size() && isBlankOrTab(text[start])) ++start;
  size_t end = text.size();
  while (end > start && isBlankOrTab(text[end - 1])) --end;
  // Text of blanks alone leaves start equal to end and becomes empty.
  text = text.substr(start, end - start);
}

void ConnectionConfigFileProcessor::reportSyntaxError(unsigned int line, const char* message) {
  m_result = 5;
  throw EngineException(("Syntax error on line " + std::to_string(line) + ": " + message).c_str());
}

void ConnectionConfigFileProcessor::parseFile() {
  std::string line;
  unsigned int number = 0;
  bool ended = false;
  while (!ended) {
    ended = readLine(m_text, line);
    ++number;
    size_t start = 0;
    while (start < line.size() && isBlankOrTab(line[start])) ++start;
    if (start == line.size() || line[start] == '#') continue;
    std::string name = line.substr(start);
    // Cut before the fields are split, so that colons and commas inside a comment are not taken as
    // separators.
    const size_t comment = name.find('#');
    if (comment != std::string::npos) name.resize(comment);

    // Each call peels one field off the front. For "A:::B{c1,c2},C" name becomes "A", host and
    // port become empty, and list is "B{c1,c2},C". Any further colon stays in list.
    std::string host = splitField(name);
    std::string port = splitField(host);
    std::string list = splitField(port);
    trim(name);
    trim(host);
    trim(port);
    trim(list);
    if (name.empty()) reportSyntaxError(number, "Name cannot have zero length.");
    if (host.empty()) host = "localhost";
    if (port.empty()) port = "15903";
    const unsigned long portValue = portNumber(port);
    // Text without a leading digit, such as "x1" or "-1", gives 0 and is rejected here, while
    // "80x" is read as 80.
    if (portValue < 1 || portValue > 65535) {
      m_result = 5;
      throw EngineException(("Invalid port number specified on line " + std::to_string(number) + ".").c_str());
    }
    auto details = std::make_unique<EngineDetails>();
    details->name = name;
    details->host = host;
    details->port = static_cast<uint16_t>(portValue);
    parseConnections(list, details->connections, number);
    // Names are compared after trimming. Without this test emplace would silently keep the first
    // engine and drop the second.
    if (m_engines.count(name) != 0) {
      m_result = 5;
      throw EngineException(("Duplicate engine name specified: " + name).c_str());
    }
    m_engines.emplace(name, std::move(details));
  }
}

void ConnectionConfigFileProcessor::parseConnections(const std::string& text, std::vector<Connection>& connections,
                                                     unsigned int line) {
  std::string item;
  bool inBraces = false;
  auto finish = [&] {
    Connection connection;
    parseConnection(item, connection, line);
    connections.push_back(std::move(connection));
    // Set for the whole file, so one connection on one line is enough for go() to continue.
    m_connectionsSeen = true;
    item.clear();
  };
  for (char c : text) {
    // Blanks go even from the middle of a name: "B { c 1 }" is read as "B{c1}".
    if (isBlankOrTab(c)) continue;
    if (inBraces) {
      if (c == '{') reportSyntaxError(line, "Multiple opening braces.");
      if (c == '}') inBraces = false;
      // Braces and the commas between them stay in the item, because parseConnection splits the
      // channels itself.
      item.push_back(c);
    } else if (c == '{') {
      item.push_back(c);
      inBraces = true;
    } else if (c == '}') {
      reportSyntaxError(line, "Missing opening brace.");
    } else if (c == ',') {
      // An empty item is still added, so "B,,C" gives a connection with an empty source, which
      // checkEngineNames rejects because no engine can have an empty name.
      finish();
    } else {
      item.push_back(c);
    }
  }
  // A trailing comma, as in "B,", adds nothing. An item whose brace was never closed also arrives
  // here, and parseConnection reports it.
  if (!item.empty()) finish();
}

void ConnectionConfigFileProcessor::parseConnection(const std::string& text, Connection& connection,
                                                    unsigned int line) {
  const size_t open = text.find('{');
  if (open == std::string::npos) {
    connection.source = text;
    connection.channels.clear();
    return;
  }
  connection.source = text.substr(0, open);
  // Catches an item such as "{c1}". An item without braces and without a name is left to
  // checkEngineNames.
  if (connection.source.empty()) reportSyntaxError(line, "Missing upstream engine name.");
  const size_t close = text.find('}', open + 1);
  if (close == std::string::npos) reportSyntaxError(line, "Missing closing brace.");
  // For "B{c1,c2}" open is 1 and close is 7, so the 5 characters "c1,c2" are taken.
  const std::string inside = text.substr(open + 1, close - open - 1);
  size_t from = 0;
  // "B{}" never enters the loop and leaves the channel list empty, just like a plain "B".
  while (from < inside.size()) {
    const size_t comma = inside.find(',', from);
    if (comma == std::string::npos) {
      connection.channels.push_back(inside.substr(from));
      break;
    }
    // An empty item between two commas is an empty channel name; one at the
    // end (after the last comma) is dropped by the loop's condition.
    connection.channels.push_back(inside.substr(from, comma - from));
    from = comma + 1;
  }
}

// Runs after the whole file is parsed, so a line may name a source that is defined further down.
void ConnectionConfigFileProcessor::checkEngineNames() {
  for (const auto& [name, details] : m_engines) {
    for (const Connection& connection : details->connections) {
      if (m_engines.count(connection.source) == 0) {
        m_result = 5;
        throw EngineException(("Invalid upstream engine name: " + connection.source).c_str());
      }
    }
  }
}

void ConnectionConfigFileProcessor::printDetails(EngineDetails& details) {
  // The carets mark where each value starts and ends, so that blanks or an empty value can be
  // seen.
  std::cout << "engine ^" << details.name << "^\n";
  std::cout << "   hostname ^" << details.host << "^\n";
  std::cout << "   port ^" << details.port << "^\n";
  for (const Connection& connection : details.connections) {
    std::cout << "      connection ^" << connection.source << "^\n";
    for (const std::string& channel : connection.channels) std::cout << "         channel ^" << channel << "^\n";
  }
}

}  // namespace com::veloq::engine
