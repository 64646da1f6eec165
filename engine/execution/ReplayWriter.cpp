#include "execution/ReplayWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "config/SecretMask.h"
#include "engineclient/StringBuffer.h"
#include "http/POXFormatter.h"
#include "persistence/PersistInterface.h"
#include "platform/Platform.h"
#include "runtime/EngineLogger.h"
#include "threads/AutoMutex.h"
#include "runtime/ZavuvivivuException.h"
#include "vqcommon/vq_sysinfo.h"
#include "vqcommon/vq_utf8.h"
#include "vqtl/StringUtil.h"

#ifndef VQ_ENGINE_VERSION
#define VQ_ENGINE_VERSION "0.0.0.0"
#endif

namespace com::veloq::zavuvivivu {

using logging::LoggingService;

logging::LogIfTooLongConfig ReplayWriter::litlCfgLogWriter("Writing input log", 1000000, "INPUTLOG");

namespace {

constexpr uint64_t kMaxFieldLength = 0xffffffffu;
constexpr char kHex[] = "0123456789abcdef";
constexpr size_t kDatabaseBlock = 8192;

// Whether a record's length fits its 8-digit field; logs the record as left
// out when it does not.
bool fitsLengthField(const char* tag, uint64_t length) {
  if (length <= kMaxFieldLength) return true;
  engineLog(LoggingService::ERROR, "Input log record %s too large (%llu bytes), left out", tag,
            static_cast<unsigned long long>(length));
  return false;
}

// Eight hexadecimal digits: the callers have checked that length fits them.
void appendLength(std::string& out, uint64_t length) {
  for (int shift = 28; shift >= 0; shift -= 4) out += kHex[(length >> shift) & 0xf];
}

void binaryToHex(std::string& out, const unsigned char* data, size_t length) {
  size_t at = out.size();
  out.resize(at + 2 * length);
  for (size_t i = 0; i < length; ++i) {
    out[at + 2 * i] = kHex[data[i] >> 4];
    out[at + 2 * i + 1] = kHex[data[i] & 0xf];
  }
}

// "TAG LLLLLLLL text[ LLLLLLLL second]\n"
void appendRecord(std::string& out, const char* tag, std::string_view text, const char* second) {
  out.append(tag, 4);
  out += ' ';
  appendLength(out, text.size());
  out += ' ';
  out.append(text);
  if (second != nullptr) {
    size_t n = strlen(second);
    out += ' ';
    appendLength(out, n);
    out += ' ';
    out.append(second, n);
  }
  out += '\n';
}

std::string componentText(message::ComponentIDTuple ids, const char* address) {
  return std::to_string(ids.physicalId) + ":" + std::to_string(ids.logicalId) + " from " +
         (address == nullptr ? "" : address);
}

bool persistenceOn() {
  auto* store = persistence::PersistInterface::singleton;
  return store != nullptr && store->isEnabled();
}

}  // namespace

ReplayWriter::ReplayWriter(logging::LogfileName name, bool includeDatabase, const char* databaseFileName,
                           const char* buildPlatform, const char* componentName, char** args, bool javaEnabled)
    : name_(std::move(name)),
      mutex_("ReplayWriterMutex"),
      includeDatabase_(includeDatabase),
      databaseFileName_(databaseFileName) {
  openFile();
  writeStringMessage("VERS", "5", nullptr);
  writeLogHeader(componentName, buildPlatform, args, javaEnabled);
  writeDatabase();
}

ReplayWriter::~ReplayWriter() {
  if (fd_ >= 0) close(fd_);
}

void ReplayWriter::openFile() {
  std::string name = name_.concreteName();
  engineLog(LoggingService::CRIT, "Opening new input log: %s", name.c_str());
  std::filesystem::path directory = std::filesystem::path(name).parent_path();
  if (!directory.empty()) {
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    if (error) {
      throw ZavuvivivuException("Could not create directory \"" + directory.string() + "\" for replay logfile \"" +
                                    name + "\": " + error.message(),
                                "OtherInternalException");
    }
  }
  AutoMutex held(&mutex_);
  int fd = -1;
  // The log holds every input of the engine: readable by its owner only,
  // also when an earlier file of that name was more open.
  char* reason = vq_openFileUTF8(&fd, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
  struct stat info;
  if (reason == nullptr && fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && fchmod(fd, 0600) != 0) {
    reason = strdup(strerror(errno));
    close(fd);
  }
  if (reason != nullptr) {
    std::string message = "Unable to open replay logfile \"" + name + "\": " + reason;
    free(reason);
    throw ZavuvivivuException(message, "OtherInternalException");
  }
  if (fd_ >= 0) {
    buffer_.clear();
    appendRecord(buffer_, "NLOG", name, nullptr);
    doWrite(buffer_.data(), buffer_.size());
    if (fd_ >= 0) close(fd_);
  }
  fd_ = fd;
  currentName_ = name;
}

void ReplayWriter::rotateFile() { openFile(); }

std::string ReplayWriter::currentFileName() {
  AutoMutex held(&mutex_);
  return currentName_;
}

bool ReplayWriter::isOpen() {
  AutoMutex held(&mutex_);
  return fd_ >= 0;
}

void ReplayWriter::doWrite(const char* bytes, size_t length) {
  while (fd_ >= 0 && length > 0) {
    ssize_t written;
    {
      logging::LogIfTooLongConfig::Impl timing(litlCfgLogWriter, currentName_.c_str(), logger);
      written = write(fd_, bytes, length);
    }
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      engineLog(LoggingService::CRIT, "Unable to write to replay log: %s",
                written < 0 ? strerror(errno) : "nothing written");
      close(fd_);
      fd_ = -1;
      return;
    }
    bytes += written;
    length -= static_cast<size_t>(written);
  }
}

void ReplayWriter::writeStringMessage(const char* tag, const char* text, const char* second) {
  size_t length = strlen(text);
  if (!fitsLengthField(tag, length) || (second != nullptr && !fitsLengthField(tag, strlen(second)))) return;
  AutoMutex held(&mutex_);
  buffer_.clear();
  appendRecord(buffer_, tag, std::string_view(text, length), second);
  doWrite(buffer_.data(), buffer_.size());
}

void ReplayWriter::writeStringMessage_r(const char* tag, const std::string& text) {
  if (!fitsLengthField(tag, text.size())) return;
  std::string record;
  appendRecord(record, tag, text, nullptr);
  AutoMutex held(&mutex_);
  doWrite(record.data(), record.size());
}

// A binary record may be written in several calls: the first
// (continuation false) writes the head with the length of all of it (twice
// total when more is set), the others only their data in hexadecimal; the
// call with more false ends the record, with the file name when given.
void ReplayWriter::writeBinaryMessage(const char* tag, const unsigned char* data, unsigned length, bool more,
                                      bool continuation, uint64_t totalLength, const char* fileName) {
  AutoMutex held(&mutex_);
  buffer_.clear();
  if (!continuation) {
    buffer_.append(tag, 4);
    buffer_ += ' ';
    appendLength(buffer_, 2 * (more ? totalLength : length));
    buffer_ += ' ';
  }
  binaryToHex(buffer_, data, length);
  if (!more) {
    if (fileName != nullptr) {
      size_t n = strlen(fileName);
      buffer_ += ' ';
      appendLength(buffer_, n);
      buffer_ += ' ';
      buffer_.append(fileName, n);
    }
    buffer_ += '\n';
  }
  doWrite(buffer_.data(), buffer_.size());
}

void ReplayWriter::writeLogHeader(const char* componentName, const char* buildPlatform, char** args,
                                  bool javaEnabled) {
  POXFormatter pox("transform.xslt");
  pox.startElement("header");
  pox.appendElement("componentName", componentName);
  pox.appendElement("version", VQ_ENGINE_VERSION);
  pox.appendElement("build", "0");
  pox.appendElement("buildPlatform", buildPlatform);
  pox.appendElement("platform", vq_getFullPlatformName());
  pox.appendElement("cputype", vq_getCPUDetails());
  pox.appendElement("cpus", vq_availableCPUs(), 2);
  pox.appendElement("javaEnabled", javaEnabled ? "true" : "false");
  pox.appendElement("replayLogMode", "inputLog");
  pox.startElement("args");
  for (char** arg = args; arg != nullptr && *arg != nullptr; ++arg) pox.appendElement("arg", *arg);
  pox.endElement();
  pox.startElement("environment");
  char** environment = vq_getEnvironUTF8();
  for (char** entry = environment; entry != nullptr && *entry != nullptr; ++entry) {
    std::string_view variable(*entry);
    std::string_view name = variable.substr(0, variable.find('='));
    if (isSecretName(name)) {
      pox.appendElement("variable", (std::string(name) + "=" + kMaskedValue).c_str());
    } else {
      pox.appendElement("variable", *entry);
    }
  }
  vq_freeEnvironUTF8(environment);
  pox.endElement();
  pox.appendElement("version", VQ_ENGINE_VERSION);
  pox.endElement();
  writeStringMessage("HEAD", pox.getString(), nullptr);
}

void ReplayWriter::writeDatabase() {
  if (!persistenceOn() || !includeDatabase_ || databaseFileName_ == nullptr) return;
  writeDatabaseFile(databaseFileName_);
  writeDatabaseFile((std::string(databaseFileName_) + "-journal").c_str());
}

bool ReplayWriter::writeDatabaseFile(const char* fileName) {
  bool database = databaseFileName_ != nullptr && strcmp(fileName, databaseFileName_) == 0;
  const char* tag = database ? "PDBN" : "PDBJ";
  FILE* file = vq_openStreamUTF8(fileName, "rb");
  if (file == nullptr) {
    if (!database) return true;
    engineLog(LoggingService::ERROR, "Input log file \"%s\" was not opened: %s", fileName, strerror(errno));
    return false;
  }
  struct stat info;
  if (fstat(fileno(file), &info) != 0) {
    engineLog(LoggingService::ERROR, "Unable to get status of input log file \"%s\": %s", fileName, strerror(errno));
    fclose(file);
    return false;
  }
  uint64_t size = static_cast<uint64_t>(info.st_size);
  if (size == 0 || !fitsLengthField(tag, 2 * size)) {
    fclose(file);
    return size == 0;
  }
  unsigned char block[kDatabaseBlock];
  uint64_t done = 0;
  bool continuation = false;
  for (;;) {
    size_t n = fread(block, 1, sizeof block, file);
    if (n == 0) break;
    done += n;
    writeBinaryMessage(tag, block, static_cast<unsigned>(n), done < size, continuation, size, nullptr);
    continuation = true;
    if (done >= size) break;
  }
  fclose(file);
  return true;
}

void ReplayWriter::writeRecoveryTime(double time) {
  char text[32];
  Platform::float64ToChar8(text, time);
  writeStringMessage_r("RTIM", text);
}

void ReplayWriter::writeRandomSeed(unsigned seed) { writeStringMessage("RAND", std::to_string(seed).c_str(), nullptr); }

void ReplayWriter::writeProperties(const char* text, const char* fileName) {
  writeStringMessage("PROP", text, fileName);
}

void ReplayWriter::writeYAML(const char* text, const char* fileName) { writeStringMessage("YAML", text, fileName); }

void ReplayWriter::writeVuzezezOvuver(const char* text, const char* fileName) {
  writeStringMessage(fileName != nullptr ? "MONF" : "MONI", text, fileName);
}

void ReplayWriter::writeZIvo(const unsigned char* data, unsigned length) {
  if (fitsLengthField("ZIVO", 2 * uint64_t{length})) writeBinaryMessage("ZIVO", data, length, false, false, length, nullptr);
}

void ReplayWriter::writeVIZ(const unsigned char* data, unsigned length, const char* fileName) {
  const char* tag = fileName != nullptr ? "CDPF" : "CDPI";
  if (fitsLengthField(tag, 2 * uint64_t{length})) writeBinaryMessage(tag, data, length, false, false, length, fileName);
}

void ReplayWriter::writeDelete(const char* name, bool starting) {
  writeStringMessage(starting ? "SDEL" : "DELE", name, nullptr);
}

void ReplayWriter::writeForceDelete(const char* name, bool starting) {
  writeStringMessage(starting ? "SFDL" : "FDEL", name, nullptr);
}

void ReplayWriter::writeKill(const char* name, bool starting) {
  writeStringMessage(starting ? "SKIL" : "KILL", name, nullptr);
}

void ReplayWriter::writeDeleteAll(bool starting) { writeStringMessage(starting ? "SDAL" : "DLAL", "", nullptr); }

void ReplayWriter::writeEnqueuedEvent(const char* text) { writeStringMessage("ENQU", text, nullptr); }

void ReplayWriter::writeEvents(unsigned long id, const char* channel, const char* const* first,
                               const char* const* end) {
  if (first == end) return;
  // The prefix "id "channel"," is the same for every record of the call.
  StringBuffer literal;
  vqtl::StringUtil::toString(channel, literal);
  std::string prefix = std::to_string(id) + " ";
  prefix.append(literal.data, literal.size);
  prefix += ',';
  AutoMutex held(&mutex_);
  buffer_.clear();
  std::string text;
  for (const char* const* event = first; event != end; ++event) {
    size_t length = strlen(*event);
    if (!fitsLengthField("EVNT", prefix.size() + length)) continue;
    text.assign(prefix);
    text.append(*event, length);
    appendRecord(buffer_, "EVNT", text, nullptr);
  }
  doWrite(buffer_.data(), buffer_.size());
}

void ReplayWriter::writeEvent(unsigned long id, const char* channel, const char* text) {
  writeEvents(id, channel, &text, &text + 1);
}

void ReplayWriter::writeTimetick(unsigned long id, double time, bool incremental) {
  char text[32];
  Platform::float64ToChar8(text, time);
  writeStringMessage_r(incremental ? "TIME" : "STIM", std::string(text) + "," + std::to_string(id));
}

void ReplayWriter::writeConnection(message::ComponentIDTuple ids, const char* address) {
  writeStringMessage_r("CONN", componentText(ids, address));
}

void ReplayWriter::writeDisconnection(message::ComponentIDTuple ids, const char* address) {
  writeStringMessage_r("DISC", componentText(ids, address));
}

}  // namespace com::veloq::zavuvivivu
