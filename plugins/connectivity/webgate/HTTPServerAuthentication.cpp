// The transport's request checks: HTTP Basic authentication against the
// allowed-users file with lock-out, the allowed methods and the content
// encodings it can decode.
#include <Poco/Net/HTTPBasicCredentials.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>

#include <algorithm>
#include <boost/algorithm/string/split.hpp>
#include <boost/algorithm/string/trim.hpp>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "FileCheck.h"
#include "HTTPServer.h"
#include "platform/Platform.h"
#include "threads/AutoMutex.h"

namespace com::tarnwell::connectivity10_11_1::plugins {

namespace {

const char kUsersFile[] = "HTTPServer configuration authentication/allowedUsersFile - ";
const char kLockedOutReason[] = "Too many failed authentication requests, please try again later.";

// A user name as it may appear in a log line: control bytes cannot forge
// lines or terminal sequences.
std::string loggable(const std::string& text) {
  // Works on a copy, so the name used for the lookup keeps its bytes: "a\nb" is logged as "a_b"
  // but still looked up as sent.
  std::string shown(text);
  for (char& c : shown) {
    // The cast matters where char is signed: the bytes of a UTF-8 letter such as 0xC3 would
    // otherwise be negative, count as below 32 and be replaced.
    if (static_cast<unsigned char>(c) < 32) c = '_';
  }
  return shown;
}

// Looks at the four-character prefix only; the cost, salt and digest after it are not parsed here.
// The size test comes first, so an empty field is simply not a hash.
bool isBcryptHash(const std::string& hash) {
  return hash.size() >= 4 &&
         (hash.compare(0, 4, "$2b$") == 0 || hash.compare(0, 4, "$2a$") == 0 || hash.compare(0, 4, "$2y$") == 0);
}

}  // namespace

// Fills allowedUsers or throws; a file that holds only comments and blank lines throws too, so a
// normal return means at least one user.
void HTTPServer::loadAllowedUsers() {
  if (allowedUsersFile.empty()) {
    throw std::runtime_error(
        "HTTPServer configuration authentication/authenticationType is specified therefore you must also specify "
        "authentication/allowedUsersFile");
  }
  // Runs before the file is opened, so that a missing path or one that is not a file gets its own
  // text instead of the general "Could not open".
  checkRegularFile(allowedUsersFile,
                   {std::string(kUsersFile) + "file does not exist ", std::string(kUsersFile) + "access error reading ",
                    std::string(kUsersFile) + "unknown I/O error reading ",
                    [](const std::string& path) { return std::string(kUsersFile) + "not a file: " + path; }});
  readAllowedUsers();
  if (allowedUsers.empty())
    throw std::runtime_error(std::string(kUsersFile) + "No valid users were found in " + allowedUsersFile);
  // Bounds the table of unknown names: 100 for each second of cool-down, at most 18000, plus the
  // number of configured users. With 10 users and 20 seconds that is 10 + 2000 = 2010; from 180
  // seconds on the cap applies.
  userHighWaterMark = allowedUsers.size() + static_cast<uint64_t>(std::min<int64_t>(coolDownSecs * 100, 18000));
}

// One bad line throws and ends the whole load; lines are never skipped for being malformed.
void HTTPServer::readAllowedUsers() {
  std::unique_ptr<std::ifstream> in(::Platform::openIFStreamUTF8(allowedUsersFile.c_str(), true));
  if (in == nullptr || !in->is_open() || in->fail()) {
    throw std::runtime_error("Could not open \"" + allowedUsersFile + "\"");
  }
  std::string line;
  while (std::getline(*in, line)) {
    // Only the ends of the line are trimmed. Spaces around the colon stay in the fields, so "alice
    // : $2b$..." fails the hash check because its second field starts with a space.
    boost::algorithm::trim(line);
    if (line.empty() || line[0] == '#' || line.compare(0, 2, "//") == 0) continue;
    std::vector<std::string> fields;
    boost::algorithm::split(fields, line, [](char c) { return c == ':'; });
    if (fields.size() < 2) throw std::runtime_error(std::string(kUsersFile) + "Badly formed user credentials");
    if (fields.size() > 2) {
      throw std::runtime_error(std::string(kUsersFile) +
                               "There are additional \":\" in the uername or password, \":\" cannot be used as part "
                               "of the username or password");
    }
    if (!isBcryptHash(fields[1])) {
      throw std::runtime_error(
          std::string(kUsersFile) +
          "This is not a valid crypted file, it should be generated using htpasswd -B (a line per user: the name, a "
          "colon and a bcrypt hash, as htpasswd -nbB name password prints it)");
    }
    // try_emplace keeps the first entry when a name is listed twice; the later line is ignored.
    allowedUsers.try_emplace(fields[0], fields[0], fields[1], true);
  }
}

// Always returns false, so that validateAuth can return its result directly as the refusal.
bool HTTPServer::refuseLockedOut(const UserRecord& record, const std::string& shownUser, const std::string& host,
                                 Poco::Net::HTTPServerResponse& response) const {
  response.setStatusAndReason(Poco::Net::HTTPResponse::HTTP_TOO_MANY_REQUESTS, kLockedOutReason);
  // exchange hands back the old value, so among simultaneous requests only the one that turns the
  // flag on writes the warning.
  if (!record.coolDownLogged.exchange(true)) {
    logger.log<TRW_LOG_WARN>("User '%s' from host %s is on cool down.", shownUser.c_str(), host.c_str());
  }
  return false;
}

void HTTPServer::countFailure(const UserRecord& record, const std::string& shownUser, const std::string& host) const {
  // fetch_add returns the count before the addition, hence the + 1. With maxAttempts 3, the third
  // failure finds 2, makes 3 and starts the lock-out. The count is not reset when the cool-down
  // ends, so the next failure makes 4 and locks the user out again at once.
  int64_t failures = record.failedAttempts.fetch_add(1) + 1;
  if (failures >= maxAttempts) {
    record.setExpiry(coolDownSecs);
    logger.log<TRW_LOG_WARN>("User '%s' from host %s - locked out for %d seconds.", shownUser.c_str(), host.c_str(),
                             static_cast<int>(coolDownSecs));
  } else {
    logger.log<TRW_LOG_WARN>("Authentication failed for user '%s' from host %s.", shownUser.c_str(), host.c_str());
  }
}

// Returns true, with user set, only for a configured name with the right password; on false the
// response already carries its status. Unknown names are counted like configured ones and get the
// same statuses: 401 for a failure, 429 while locked out.
bool HTTPServer::validateAuth(const Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response,
                              std::string& user) {
  const std::string host = request.clientAddress().host().toString();
  if (!request.hasCredentials()) {
    logger.log<TRW_LOG_WARN>("Authentication failed from host %s. No credentials supplied.", host.c_str());
    response.setStatusAndReason(Poco::Net::HTTPResponse::HTTP_UNAUTHORIZED);
    response.set("WWW-Authenticate", "Basic");
    return false;
  }
  // Poco throws NotAuthenticatedException here when the Authorization header uses a scheme other
  // than Basic; it passes through to the caller.
  Poco::Net::HTTPBasicCredentials credentials(request);
  const std::string& name = credentials.getUsername();
  const std::string shownUser = loggable(name);
  const UserRecord::time_point now = std::chrono::system_clock::now();

  auto configured = allowedUsers.find(name);
  if (configured != allowedUsers.end()) {
    const UserRecord& record = configured->second;
    // Tested before the password, so during the cool-down even the right password is refused. Both
    // halves are needed: the count stays at the limit after the expiry has passed, and the user
    // may then try again.
    if (record.failedAttempts.load() >= maxAttempts && now < record.getExpiry()) {
      return refuseLockedOut(record, shownUser, host, response);
    }
    if (record.checkPassword(credentials.getPassword())) {
      // A success wipes earlier failures; otherwise, with maxAttempts 3, two failures, a success
      // and one more failure would lock the user out.
      record.failedAttempts.store(0);
      record.setExpiry(0);
      record.coolDownLogged.store(false);
      user = name;
      return true;
    }
    countFailure(record, shownUser, host);
    response.setStatusAndReason(Poco::Net::HTTPResponse::HTTP_UNAUTHORIZED);
    return false;
  }

  // Held to the end of the method, because the clean-up, the lookup, the insertion and the
  // re-indexing all work on the shared unknownUsers.
  com::veloq::AutoMutex lock(&unknownUsersMutex);
  // Cleans up before the lookup, so that no record is erased while found points to it. The name is
  // passed along to spare its own record, whose failure count would otherwise start again from 0.
  int removed = removeExpired(name, now);
  logger.log<TRW_LOG_DEBUG>("Deleted(%d) -> %d of %d Users:", removed, static_cast<int>(allowedUsers.size()),
                            static_cast<int>(userHighWaterMark));
  auto& byName = unknownUsers.get<user_records::userindex>();
  auto found = byName.find(name);
  if (found == byName.end()) found = byName.insert(UserRecord(name, "", false)).first;
  if (found->failedAttempts.load() >= maxAttempts && now < found->getExpiry()) {
    return refuseLockedOut(*found, shownUser, host, response);
  }
  countFailure(*found, shownUser, host);
  // The expiry may have moved: the record takes its new place by time.
  byName.modify(found, [](UserRecord&) {});
  response.setStatusAndReason(Poco::Net::HTTPResponse::HTTP_UNAUTHORIZED);
  return false;
}

// The caller must hold unknownUsersMutex. Normally this drops records whose lock-out has ended;
// once the table reaches userHighWaterMark it drops records by position instead.
int HTTPServer::removeExpired(const std::string& user, const UserRecord::time_point& now) {
  auto& byTime = unknownUsers.get<user_records::timeindex>();
  auto candidate = byTime.lower_bound(now - std::chrono::seconds(coolDownSecs));
  bool purge = unknownUsers.size() >= userHighWaterMark;
  if (purge) {
    logger.log<TRW_LOG_WARN>("High water mark of users (%d) reached - purging older records.",
                             static_cast<int>(userHighWaterMark));
    // A purge starts in the middle of the time index and runs to its end: with 2010 records it
    // passes over the first 1005 and considers the rest.
    candidate = byTime.begin();
    std::advance(candidate, static_cast<long>(unknownUsers.size() / 2));
  }
  int removed = 0;
  while (candidate != byTime.end()) {
    const UserRecord& record = *candidate;
    // A purge ignores both failure count and expiry. Otherwise a record with fewer than
    // maxAttempts failures stays, since it never reached a lock-out that could end.
    bool remove = !record.isConfigured() && record.getUser() != user &&
                  (purge || (record.failedAttempts.load() == maxAttempts && record.getExpiry() < now));
    if (remove) {
      // erase returns the following element, so the iterator is advanced by hand only when the
      // record is kept.
      candidate = byTime.erase(candidate);
      ++removed;
    } else {
      ++candidate;
    }
  }
  return removed;
}

bool HTTPServer::validateMethod(const Poco::Net::HTTPServerRequest& request,
                                Poco::Net::HTTPServerResponse& response) const {
  // The comparison is exact and case-sensitive: "get" does not match an allowed "GET".
  if (std::find(allowedMethodList.begin(), allowedMethodList.end(), request.getMethod()) != allowedMethodList.end()) {
    return true;
  }
  response.setStatusAndReason(Poco::Net::HTTPResponse::HTTP_METHOD_NOT_ALLOWED);
  return false;
}

bool HTTPServer::validateHeaders(const Poco::Net::HTTPServerRequest& request,
                                 Poco::Net::HTTPServerResponse& response) const {
  // The default turns a missing header into a name the table knows, so one lookup covers both
  // cases. The header's whole value is looked up, so a list such as "gzip, deflate" is refused
  // with 415.
  const std::string encoding = request.get("Content-Encoding", "empty");
  if (mediaTypes().count(encoding) != 0) return true;
  response.setStatusAndReason(Poco::Net::HTTPResponse::HTTP_UNSUPPORTEDMEDIATYPE);
  logger.log<TRW_LOG_WARN>("Response sent for Unsupported Media Type: %s", loggable(encoding).c_str());
  return false;
}

}  // namespace com::tarnwell::connectivity10_11_1::plugins
