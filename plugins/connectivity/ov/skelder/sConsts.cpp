/*
 * Holds the library's settings in one process-wide struct behind one mutex. Each setter goes
 * through write and each getter of a setting through read, both of which take a pointer to the
 * member concerned. A call covers a single field, so two settings, such as certificate path and
 * password, are not changed or read as one step.
 */
#include "sConsts.h"

#include <mutex>

#include "connectivity/vq_version.h"

namespace com::vontix::skelder::client {
namespace {

struct Settings {
  std::mutex mutex;
  long logLevel = 8;
  bool reconnectImmediately = false;
  long reconnectInterval = 4000;
  long requestTimeout = 10000;
  std::string certificatePath;
  std::string certificatePassword;
  std::string caPath;
};

Settings& settings() {
  // Built on first use, which C++ makes thread-safe, so the settings also work when called from
  // another file's static initializer.
  static Settings s;
  return s;
}

template <typename T>
T read(T Settings::*field) {
  Settings& s = settings();
  std::lock_guard<std::mutex> lock(s.mutex);
  // The result is copied before the lock is released; callers get their own string and never a
  // reference into the shared struct.
  return s.*field;
}

template <typename T>
void write(T Settings::*field, T value) {
  Settings& s = settings();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.*field = std::move(value);
}

}  // namespace

void sConsts::setClientLogLevel(long level) { write(&Settings::logLevel, level); }
long sConsts::getClientLogLevel() { return read(&Settings::logLevel); }
void sConsts::setReconnectImmediately(bool immediately) { write(&Settings::reconnectImmediately, immediately); }
bool sConsts::getReconnectImmediately() { return read(&Settings::reconnectImmediately); }
void sConsts::setReconnectInterval(long milliseconds) {
  // Zero and negative values are stored as 1, so -5 reads back as 1. The literal is 1L so that
  // both branches are long, matching the field's type in write.
  write(&Settings::reconnectInterval, milliseconds < 1 ? 1L : milliseconds);
}
long sConsts::getReconnectInterval() { return read(&Settings::reconnectInterval); }
void sConsts::setRequestTimeout(long milliseconds) { write(&Settings::requestTimeout, milliseconds < 1 ? 1L : milliseconds); }
long sConsts::getRequestTimeout() { return read(&Settings::requestTimeout); }
void sConsts::SetCertificatePath(const std::string& path) { write(&Settings::certificatePath, path); }
std::string sConsts::GetCertificatePath() { return read(&Settings::certificatePath); }
void sConsts::SetCertificatePassword(const std::string& password) {
  write(&Settings::certificatePassword, password);
}
std::string sConsts::GetCertificatePassword() { return read(&Settings::certificatePassword); }
void sConsts::SetCAPath(const std::string& path) { write(&Settings::caPath, path); }
std::string sConsts::GetCAPath() { return read(&Settings::caPath); }
// Fixed when the library is compiled, so it needs no lock.
std::string sConsts::getClientBuildNumber() { return VQ_ZAVUVIVIVU_FULL_VERSION; }

}  // namespace com::vontix::skelder::client
