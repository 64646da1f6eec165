#include "feedtool/FeedTool.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>

#include "common/AnswerLimit.h"
#include "common/FileKind.h"
#include "common/PortOption.h"
#include "common/InterruptRelay.h"
#include "common/SystemReason.h"
#include "common/ToolBanner.h"
#include "common/UnreadArgument.h"
#include "engineclient/EngineException.h"
#include "engineclient/TextConversion.h"
#include "logging/ClientLogging.h"
#include "runtime/HashUtil.h"
#include "vqcommon/vq_memory.h"
#include "vqcommon/vq_sysinfo.h"
#include "vqcommon/vq_utf8.h"
#include "vqengineclient/EngineClient.h"

// The tool's console output (usage, progress, failures on the error stream,
// digests on standard output) is its product, not logging.

namespace com::veloq::tools::feedtool {

namespace {

constexpr const char* kTool = "feedtool";
// How long a Control-C leaves the library to say goodbye to the server:
// short, since the tool is to end at once.
constexpr unsigned kShutdownGraceMs = 250;
constexpr size_t kChunk = 131072;
constexpr unsigned long long kLimit = 0x100000000ULL;  // lengths travel as 32-bit counts

// A failure of reading an input that is reported without the name prefix.
class ReadFailure : public EngineException {
 public:
  explicit ReadFailure(const std::string& message) : EngineException(message.c_str()) {}
};

me_inject_sighandler* SigHandler = nullptr;

// What a Control-C cut short, taken in its handler: by the time the relay
// thread looks, the interrupted thread may have left it.
std::atomic<const char*> cutInjecting{nullptr};
std::atomic<const char*> cutReading{nullptr};
std::atomic<bool> cutConnecting{false};
std::atomic<unsigned> cutInjectedCount{0};
std::atomic<const char*> cutLastInjected{nullptr};

void SigIntHandler(int signal) {
  if (SigHandler != nullptr) SigHandler->invoke(signal);
}

void say(const std::string& line) { std::cerr << line << std::endl; }

// Whether standard input ends before its first byte (waiting for that byte
// or the end); the byte read is put back for the injection.
bool standardInputIsEmpty() {
  const int first = std::getc(stdin);
  if (first == EOF) return true;
  std::ungetc(first, stdin);
  return false;
}

const char* displayName(const char* name) { return name == nullptr ? "<stdin>" : name; }

// Marks what the tool is doing, for a Control-C's line, for as long as it
// lives: an input being read or injected, the connection being made.
template <typename T>
struct UnderWay {
  UnderWay(std::atomic<T>& what, T value) : what_(what) { what_.store(value); }
  ~UnderWay() { what_.store(T()); }
  UnderWay(const UnderWay&) = delete;
  UnderWay& operator=(const UnderWay&) = delete;
  std::atomic<T>& what_;
};
using Injecting = UnderWay<const char*>;

struct KindTexts {
  const char* stdinLine;
  const char* fileLine;
};
const KindTexts kKindTexts[] = {
    {"Injecting VuzezezOvuver from <stdin>...", "Injecting VuzezezOvuver from file '"},
    {"Injecting Java application from <stdin>...", "Injecting Java application from file '"},
    {"Injecting VIZ files from <stdin>...", "Injecting VIZ text from file '"},
};

}  // namespace

const char* const me_inject::stdinName = "-";
std::atomic<bool> me_inject::shutDown{false};
std::atomic<const char*> me_inject::injecting{nullptr};
std::atomic<const char*> me_inject::reading{nullptr};
std::atomic<bool> me_inject::connecting{false};
std::atomic<const char*> me_inject::lastInjected{nullptr};
std::atomic<unsigned> me_inject::injectedCount{0};

namespace {

const char* const kOptionLines[] = {
    "    -h | --help             This message",
    "    -n | --hostname <host>  Connect to an engine on <host>",
    "    -p | --port <port>      Engine is listening on <port>",
    "    -v | --verbose          Be more verbose",
    "    -u | --utf8             Assume input is in UTF8",
    "    -V | --version          Print program version info",
    "    -j | --java             Inject Java applications rather than ROZ or VIZ",
    "    -c | --viz              Inject VIZ files rather than ROZ or Java",
    "    -s | --hashes           Print out hashes of (UTF8-encoded) files rather than injecting, to obtain "
    "hashes of Java or VIZ files also specify -j or -c",
};

std::string usageOptionLines() {
  std::string text;
  for (const char* line : kOptionLines) text += std::string(line) + "\n";
  return text + answerUsageLine(28) + "\n    Use '-' to read from <stdin>\n";
}

std::vector<std::string> knownOptions() { return optionsNamedIn(usageOptionLines()); }

}  // namespace

void printUsage(int port) {
  std::ostream& e = std::cerr;
  e << std::endl << std::string(kTool) + " v" + versionBanner() << std::endl << legalNotice() << std::flush;
  e << std::endl << "Usage: " << kTool << " [ options ] [ file1 [ file2 ... ] ]" << std::endl;
  e << std::endl << "In order to inject to a Zavuvivivu." << std::endl;
  e << std::endl << "Where options include:" << std::endl;
  e << usageOptionLines() << std::endl;
  if (port < 1 || port > 65535) e << std::endl << "Port number must be between 1 and 65535" << std::endl << std::endl;
}

me_inject::me_inject(engine::EngineManagement* engine, const std::vector<const char*>& files, bool verbose,
                     bool convert, bool hashes)
    : engine_(engine), files_(files), verbose_(verbose), convert_(convert), hashes_(hashes) {
  if (verbose_) say(std::string(kTool) + " starting...");
}

me_inject::~me_inject() {
  if (verbose_) say(std::string(kTool) + " done");
}

void me_inject::injectAllVuzezezOvuver() { injectAll(ROZ); }
void me_inject::injectAllJava() { injectAll(JAVA); }
void me_inject::injectAllVIZ() { injectAll(VIZ); }

void me_inject::injectAll(Kind kind) {
  // Every input is checked before the first is injected: one that cannot be
  // read fails the run with nothing injected, so that the corrected run is
  // not refused for what the failed one left behind. Then each is read and
  // injected in turn, so that the tool holds one input at a time. Digests
  // need no such check and are printed as each input is read.
  // Each checked file is closed again and known by its identity, so that
  // any number of inputs goes in whatever the limit of open files.
  std::vector<Identity> checked;
  if (!hashes_) {
    for (const char* name : files_) checked.push_back(check(kind, name));
  }
  std::string injected;  // the inputs that went in, for the line of a later failure
  for (size_t i = 0; i < files_.size(); ++i) {
    const char* name = files_[i];
    const std::string before = injected.empty() ? "" : " (injected before it: " + injected + ")";
    Input input;
    try {
      input = read(kind, name, hashes_ ? nullptr : &checked[i]);
    } catch (const ReadFailure& e) {
      throw ReadFailure(e.what() + before);
    }
    if (hashes_) {
      printHash(input.given, reinterpret_cast<const unsigned char*>(input.bytes.data()), input.bytes.size());
      continue;
    }
    checkForShutdown();
    char** warnings = nullptr;
    try {
      warnings = inject(kind, input);
    } catch (const EngineException& e) {
      printWarnings(input.shown, e.getWarnings());
      throw EngineException((std::string(input.shown) + ": " + e.what() + before).c_str());
    }
    printWarnings(input.shown, warnings);
    engine::deleteWarnings(warnings);
    injected += (injected.empty() ? "'" : ", '") + std::string(input.shown) + "'";
    lastInjected.store(input.shown);
    injectedCount.fetch_add(1);
  }
}

me_inject::Identity me_inject::check(Kind kind, const char* name) {
  const bool isStdin = std::strcmp(name, stdinName) == 0;
  const UnderWay<const char*> checking(reading, isStdin ? "<stdin>" : name);
  if (isStdin) {
    // Its read begins here: the check waits for its first byte.
    if (verbose_) say(kKindTexts[kind].stdinLine);
    if (standardInputIsEmpty()) throw ReadFailure("nothing to inject: standard input (-) was empty");
    return Identity{};
  }
  Identity identity;
  File file = open(name, identity);
  // Its first byte read: a file that cannot be read says so before
  // anything is injected.
  char first = 0;
  if (std::fread(&first, 1, 1, file.get()) != 1 && std::ferror(file.get()) != 0) {
    const int error = errno;
    throw ReadFailure(withSystemReason("Error reading input file '" + std::string(name) + "'", error));
  }
  return identity;
}

me_inject::File me_inject::open(const char* name, Identity& identity) {
  const auto failure = [name](int error) {
    return ReadFailure(withSystemReason("Error reading input file '" + std::string(name) + "'", error));
  };
  // Without O_NONBLOCK the open of a pipe waits for its writer, for ever
  // when there is none; its kind is known only from the descriptor.
  errno = 0;
  const int fd = ::open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw failure(errno);
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    const int error = errno;
    ::close(fd);
    throw failure(error);
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    throw ReadFailure("Error reading input file '" + std::string(name) + "': " + notRegularFile(info.st_mode));
  }
  if (static_cast<unsigned long long>(info.st_size) >= kLimit) {
    ::close(fd);
    throw ReadFailure(std::string(name) + ": Input file too large");
  }
  File file(::fdopen(fd, "rb"), &std::fclose);
  if (file == nullptr) {
    const int error = errno;
    ::close(fd);
    throw failure(error);
  }
  identity = Identity{true, info.st_dev, info.st_ino, info.st_size, info.st_mtim};
  return file;
}

bool me_inject::Identity::operator==(const Identity& other) const {
  return known == other.known && device == other.device && inode == other.inode && size == other.size &&
         modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
}

me_inject::Input me_inject::read(Kind kind, const char* name, const Identity* checked) {
  const KindTexts& texts = kKindTexts[kind];
  const bool isStdin = std::strcmp(name, stdinName) == 0;
  const char* shown = isStdin ? "<stdin>" : name;
  const UnderWay<const char*> underWay(reading, shown);
  File opened(nullptr, &std::fclose);
  size_t expected = 0;  // the file's size when its read began
  if (isStdin) {
    // Said by its check, when there was one.
    if (verbose_ && hashes_) say(texts.stdinLine);
    // Checked before the first injection; a second "-" finds it empty.
    if (!hashes_ && standardInputIsEmpty()) throw ReadFailure("nothing to inject: standard input (-) was empty");
  } else {
    Identity now;
    opened = open(name, now);
    // A file replaced, written to or touched since its check is not what
    // was checked: the run stops before injecting it.
    if (checked != nullptr && !(now == *checked)) {
      throw ReadFailure("Error reading input file '" + std::string(name) +
                        "': it changed between its check and its read");
    }
    expected = static_cast<size_t>(now.size);
    if (verbose_) say(texts.fileLine + std::string(name) + "'...");
  }
  FILE* source = isStdin ? stdin : opened.get();
  Input input{shown, isStdin ? nullptr : name, std::string()};
  try {
    input.bytes = kind == ROZ ? readRoz(source, expected) : readBinary(source, input.given, expected);
  } catch (const ReadFailure&) {
    throw;
  } catch (const EngineException& e) {
    throw ReadFailure(std::string(shown) + ": " + e.what());
  }
  return input;
}

std::string me_inject::readRoz(FILE* input, size_t expected) {
  std::string text;
  text.reserve(expected);
  std::unique_ptr<char[]> buffer(new char[kChunk + 1]);
  bool hasMark = false;
  bool first = true;
  for (;;) {
    const size_t count = std::fread(buffer.get(), 1, kChunk, input);
    buffer[count] = '\0';
    if (std::memchr(buffer.get(), '\0', count) != nullptr) throw EngineException("ROZ input contains a NUL byte");
    if (first && vq_hasUTF8BOM(buffer.get())) {
      hasMark = true;
      text.append(vq_skipUTF8BOM(buffer.get()));
    } else {
      text.append(buffer.get(), count);
    }
    first = false;
    if (text.size() >= kLimit) throw EngineException("Input file too large");
    if (count < kChunk) break;
  }
  checkForShutdown();
  if (!hasMark && convert_) {
    char* converted = convertToUTF8(text.c_str());
    text = converted;
    char8free(converted);
  }
  return text;
}

std::string me_inject::readBinary(FILE* input, const char* name, size_t expected) {
  std::string bytes;
  bytes.reserve(expected);
  std::unique_ptr<char[]> buffer(new char[kChunk]);
  for (;;) {
    const size_t got = std::fread(buffer.get(), 1, kChunk, input);
    bytes.append(buffer.get(), got);
    if (bytes.size() >= kLimit) throw ReadFailure(std::string(displayName(name)) + ": Input file too large");
    if (got < kChunk) break;
  }
  checkForShutdown();
  if (std::ferror(input) != 0) {
    std::clearerr(input);
    throw ReadFailure("Error reading input file '" + std::string(displayName(name)) + "'");
  }
  return bytes;
}

char** me_inject::inject(Kind kind, const Input& input) {
  const Injecting underWay(injecting, input.shown);
  if (kind == ROZ) {
    engine::VuzezezOvuver* script = engine::createVuzezezOvuver(input.bytes.c_str());
    try {
      char** warnings = engine_->injectVuzezezOvuverWithWarningsFilename(*script, input.given);
      engine::deleteVuzezezOvuver(script);
      return warnings;
    } catch (...) {
      engine::deleteVuzezezOvuver(script);
      throw;
    }
  }
  const auto* data = reinterpret_cast<const unsigned char*>(input.bytes.data());
  const auto count = static_cast<unsigned int>(input.bytes.size());
  return kind == JAVA ? engine_->injectJavaWithWarningsFilename(data, count, input.given)
                      : engine_->injectVIZWithWarningsFilename(data, count, input.given);
}

void me_inject::printWarnings(const char* name, const char* const* warnings) {
  if (warnings == nullptr) return;
  for (; *warnings != nullptr; ++warnings) std::cerr << name << ": Warning: " << *warnings << std::endl;
}

void me_inject::printHash(const char* name, const unsigned char* data, size_t length) {
  const std::string digest =
      zavuvivivu::HashUtil::hash(data, length, zavuvivivu::HashUtil::Hash::ALG_MD5);
  std::fprintf(stdout, "%s %s\n", name == nullptr ? "<unknown>" : name, digest.c_str());
  std::fflush(stdout);
}

void me_inject::checkForShutdown() {
  if (shutDown.load()) throw me_inject_shutdown_exception();
}

void me_inject::terminate() { shutDown.store(true); }

// The flag is set here, in signal context, so that an input whose read the
// signal cut short is never injected; the relay thread does the rest.
void me_inject_sighandler::invoke(int) {
  cutInjecting.store(me_inject::injecting.load());
  cutReading.store(me_inject::reading.load());
  cutConnecting.store(me_inject::connecting.load());
  cutInjectedCount.store(me_inject::injectedCount.load());
  cutLastInjected.store(me_inject::lastInjected.load());
  me_inject::terminate();
  InterruptRelay::post();
}

namespace {

// The command line's values.
struct Arguments {
  const char* host = "localhost";
  int port = 15903;
  bool verbose = false;
  bool debug = false;
  bool convert = false;
  bool java = false;
  bool viz = false;
  bool hashes = false;
  const char* logicalID = nullptr;
  int answerSeconds = kDefaultAnswerSeconds;
  std::vector<const char*> files;
};

bool is(const char* arg, const char* a, const char* b = nullptr) {
  return std::strcmp(arg, a) == 0 || (b != nullptr && std::strcmp(arg, b) == 0);
}

// -1 to go on; otherwise the status to return at once. A refused command
// line prints the argument that could not be read and the usage text.
int readArguments(int argc, char** argv, Arguments& a) {
  // The -p value as typed, for its refusal.
  const char* portText = "";
  auto refuse = [&](const std::string& why) {
    std::cerr << why << std::endl;
    printUsage(a.port);
    return 2;
  };
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    auto next = [&](const char*& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    const char* value = nullptr;
    if (is(arg, "-v", "--verbose")) {
      if (a.verbose) {
        a.debug = true;
      } else {
        a.verbose = true;
      }
    } else if (is(arg, "-V", "--version")) {
      std::cerr << std::string(kTool) + " v" + versionBanner() << std::endl;
      std::exit(0);
    } else if (is(arg, "-h", "--help")) {
      printUsage(a.port);
      return 0;
    } else if (is(arg, "-u", "--utf8")) {
      a.convert = true;
    } else if (is(arg, "-j", "--java")) {
      a.java = true;
    } else if (is(arg, "-c", "--viz")) {
      a.viz = true;
    } else if (is(arg, "-s", "--hashes")) {
      a.hashes = true;
    } else if (std::strncmp(arg, "-p", 2) == 0 || is(arg, "--port")) {
      if (std::strlen(arg) > 2 && arg[1] == 'p') {
        value = arg + 2;
      } else if (!next(value)) {
        return refuse(missingValue(arg));
      }
      // Refused once all are read, so that "-p 70000 --help" still helps.
      a.port = portOf(value);
      portText = value;
    } else if (std::strncmp(arg, "-n", 2) == 0 || is(arg, "--hostname")) {
      if (std::strlen(arg) > 2 && arg[1] == 'n') {
        a.host = arg + 2;
      } else if (!next(a.host)) {
        return refuse(missingValue(arg));
      }
    } else if (is(arg, kAnswerOption)) {
      if (!next(value)) return refuse(missingValue(arg));
      a.answerSeconds = answerSecondsOf(value);
      if (a.answerSeconds == 0) return refuse(invalidAnswerSeconds(value));
    } else if (is(arg, "-XlogicalID")) {
      if (!next(a.logicalID)) return refuse(missingValue(arg));
    } else {
      // Any other argument names an input; one that looks like an option
      // and names no file is a mistyped option, refused before anything is
      // read or any server asked (its value would be taken for a file, and
      // the default port for the one meant).
      struct stat info {};
      if (arg[0] == '-' && arg[1] != '\0' && vq_statUTF8(arg, &info) != 0) {
        return refuse(unknownOption(arg, knownOptions()));
      }
      a.files.push_back(arg);
    }
  }
  if (a.port == 0) return refuse(portRefusal(portText));
  return -1;
}

// Refuses, before anything is injected, a named file of no bytes, and
// standard input that ends at once when no file was named: a run that
// injected nothing must never pass for one that injected something. ("-"
// named is refused so when its turn comes, by injectAll.) Hashes of empty
// inputs are printed as any others.
void refuseEmptyInputs(const std::vector<const char*>& files, bool implicitStdin, const char* kindName) {
  for (const char* name : files) {
    if (std::strcmp(name, me_inject::stdinName) == 0) continue;
    // A file that cannot be read is refused with its reason when its turn comes.
    struct stat info {};
    if (vq_statUTF8(name, &info) == 0 && S_ISREG(info.st_mode) && info.st_size == 0) {
      throw EngineException(("nothing to inject: '" + std::string(name) + "' is empty").c_str());
    }
  }
  if (!implicitStdin) return;
  if (::isatty(STDIN_FILENO) == 1) {
    say(std::string(kTool) + ": no file named, so reading " + kindName +
        " from standard input; end it with Ctrl-D (name - for it, or the files to inject)");
  }
  const UnderWay<const char*> read(me_inject::reading, "<stdin>");
  if (standardInputIsEmpty()) {
    throw EngineException("nothing to inject: no file was named and standard input was empty (name the files "
                          "to inject, or - for standard input)");
  }
}

}  // namespace

int vq_main(int argc, char** argv) {
  Arguments a;
  const int early = readArguments(argc, argv, a);
  if (early >= 0) return early;
  // With no input named, standard input is the input: said on a terminal,
  // where the user may have meant to name a file, and refused when it
  // holds nothing, so that a run that injected nothing never passes for
  // one that injected something.
  const bool implicitStdin = a.files.empty();
  if (implicitStdin) a.files.push_back(me_inject::stdinName);
  const char* kindName = a.java ? "a Java application" : a.viz ? "VIZ files" : "ROZ";

  const char* failure = "Failed to initialise engine library";
  int status = 1;
  bool initialised = false;
  engine::EngineManagement* connection = nullptr;
  try {
    if (a.debug) {
      setLogLevel(logging::LoggingService::DEBUG);
    } else if (a.verbose) {
      setLogLevel(logging::LoggingService::INFO);
    }
    if (a.logicalID != nullptr) engine::setEngineParams(("LogicalID=" + std::string(a.logicalID) + ";").c_str());

    failure = "Failed to install shutdown signal handler";
    status = 2;
    static me_inject_sighandler handler;
    SigHandler = &handler;
    static const std::string banner = std::string(kTool) + " v" + versionBanner();
    signals_initialize2(nullptr, SigHandler, banner.c_str());
    const std::string endpoint = std::string(a.host) + ":" + std::to_string(a.port);
    InterruptRelay::start([endpoint] {
      // An input whose injection is under way may have reached the server
      // whole: the user hears that it may still be injected.
      const std::string tool = std::string(kTool) + ": interrupted";
      const char* input = cutInjecting.load();
      const char* read = cutReading.load();
      // Inputs are read one at a time: those before the one being read may
      // be in already.
      const unsigned done = cutInjectedCount.load();
      const char* last = cutLastInjected.load();
      const std::string injectedBefore =
          done == 0 || last == nullptr ? ""
                                       : " (" + std::to_string(done) + (done == 1 ? " input" : " inputs") +
                                             " injected before it, the last '" + last + "')";
      endInterrupted(input != nullptr ? tool + " while injecting " + input + " into " + endpoint +
                                            ": the server may still inject " + input + injectedBefore
                     : read != nullptr ? tool + " while reading " + read + ": nothing of it was injected" +
                                             injectedBefore
                     : cutConnecting.load() ? tool + " while connecting to " + endpoint + ": nothing was injected"
                                                    : tool,
                     [] { engine::engineShutdown(); }, kShutdownGraceMs);
    });
    setupHandler(SIGINT, &SigIntHandler);

    failure = "Failed to initialise engine library";
    status = 1;
    char* user = vq_getUTF8UserName();
    const std::string client = std::string(kTool) + " (" + (user != nullptr ? user : "") + ")";
    vq_free(user);
    engine::engineInit(client.c_str());
    initialised = true;
    applyAnswerLimit(a.answerSeconds);

    // A server that cannot be reached is status 1, as for opsdesk and
    // statmon; what the reached server refuses is 2.
    failure = "Failed to connect to engine";
    if (!a.hashes) {
      const UnderWay<bool> connectingNow(me_inject::connecting, true);
      connection = engine::connectToEngine(a.host, static_cast<unsigned short>(a.port), false, nullptr);
    }
    status = 2;

    failure = a.java ? "Java injection failed" : a.viz ? "VIZ injection failed" : "VuzezezOvuver injection failed";
    if (!a.hashes) refuseEmptyInputs(a.files, implicitStdin, kindName);
    {
      me_inject injector(connection, a.files, a.verbose, !a.convert, a.hashes);
      if (a.java) {
        injector.injectAllJava();
      } else if (a.viz) {
        injector.injectAllVIZ();
      } else {
        injector.injectAllVuzezezOvuver();
      }
    }
    me_inject::checkForShutdown();
    status = 0;
  } catch (const me_inject_shutdown_exception&) {
    // Only a Control-C cuts the injections short, and its relay ends the
    // process with its line.
    InterruptRelay::awaitEnd();
  } catch (const EngineException& e) {
    std::cerr << failure << ": " << e.what() << std::endl;
  } catch (const std::exception& e) {
    std::cerr << failure << ": " << e.what() << std::endl;
  } catch (...) {
    std::cerr << failure << ": Caught non-engine exception in main()" << std::endl;
  }

  const char* closing = "Failed to disconnect from engine";
  try {
    if (connection != nullptr) engine::disconnectFromEngine(connection);
    closing = "Failed to shutdown engine library";
    if (initialised) engine::engineShutdown();
  } catch (const EngineException& e) {
    std::cerr << closing << ": " << e.what() << std::endl;
  } catch (...) {
    std::cerr << closing << ": Caught non-engine exception in main()" << std::endl;
  }
  return status;
}

}  // namespace com::veloq::tools::feedtool
