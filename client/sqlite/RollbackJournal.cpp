// RollbackJournal: a journal's headers and saved first page, held against
// its database's header.
#include "sqlite/RollbackJournal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace com::veloq::SQLite {

namespace {

// A journal header: the magic, the number of records that follow, the
// checksum's nonce, the database's size in pages when the transaction
// began, the sector size (each header fills one sector) and the page size.
constexpr unsigned char kMagic[8] = {0xd9, 0xd5, 0x05, 0xf9, 0x20, 0xa1, 0x63, 0xd7};
constexpr size_t kHeaderFields = 28;
// The record count a writer that does not sync leaves: the records run to
// the end of the file.
constexpr uint32_t kRecordsToEnd = 0xffffffff;
constexpr size_t kPageOneFields = 100;

bool powerOfTwoIn(uint32_t value, uint32_t low, uint32_t high) {
  return value >= low && value <= high && (value & (value - 1)) == 0;
}

// Reads length bytes at offset; false when the file holds fewer.
bool readAt(int fd, uint64_t offset, unsigned char* into, size_t length) {
  size_t got = 0;
  while (got < length) {
    const ssize_t n = ::pread(fd, into + got, length - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  return true;
}

// The checksum SQLite gives a record: the header's nonce plus every 200th
// byte of the page, from its end.
uint32_t recordChecksum(uint32_t nonce, const std::vector<unsigned char>& page) {
  uint32_t sum = nonce;
  for (int64_t i = static_cast<int64_t>(page.size()) - 200; i > 0; i -= 200) sum += page[static_cast<size_t>(i)];
  return sum;
}

}  // namespace

RollbackJournal::RollbackJournal(std::string path) : path_(std::move(path)) {
  const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  struct stat status;
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(fd);
    return;
  }
  size_ = static_cast<uint64_t>(status.st_size);
  unsigned char header[kHeaderFields];
  if (size_ > 0 && readAt(fd, 0, header, 1)) firstByteSet_ = header[0] != 0;
  // SQLite writes a header's first 12 bytes as zeros and fills in the magic
  // (with the record count) only once the records are on disk: a header
  // that begins otherwise is none that SQLite wrote.
  if (firstByteSet_ && !(readAt(fd, 0, header, sizeof kMagic) && std::memcmp(header, kMagic, sizeof kMagic) == 0)) {
    damage_ = "it does not begin with the magic number d9d505f920a163d7 that begins every journal SQLite writes";
  }
  // Segment after segment, as SQLite plays them: a header, then its
  // records, the next header at the next sector boundary; a header that is
  // not whole ends the journal.
  uint64_t at = 0;
  for (bool first = true; readAt(fd, at, header, sizeof header) && std::memcmp(header, kMagic, sizeof kMagic) == 0;
       first = false) {
    const uint32_t sector = bigEndian32(header + 20);
    const uint32_t pageSize = bigEndian32(header + 24);
    if (!powerOfTwoIn(sector, 32, 65536) || !powerOfTwoIn(pageSize, 512, 65536)) {
      if (first) {
        damage_ = "its header gives a sector size of " + std::to_string(sector) + " and pages of " +
                  std::to_string(pageSize) + " bytes, where SQLite writes powers of two from 32 and from 512 to 65536";
      }
      break;
    }
    if (first) {
      playable_ = true;
      pageSize_ = pageSize;
      originalPages_ = bigEndian32(header + 16);
    }
    if (pageSize != pageSize_) break;
    const uint64_t record = uint64_t{pageSize_} + 8;
    const uint64_t start = at + sector;
    if (start > size_) break;
    const uint32_t counted = bigEndian32(header + 8);
    uint64_t records = counted;
    if (records == kRecordsToEnd || records > (size_ - start) / record) records = (size_ - start) / record;
    const uint32_t nonce = bigEndian32(header + 12);
    std::vector<unsigned char> page(pageSize_);
    // Reads the record at offset into page; its page number (0 when the
    // file cuts it short) and whether its checksum holds.
    auto readRecord = [&](uint64_t offset, bool& checks) {
      unsigned char number[4];
      unsigned char checksum[4];
      checks = false;
      if (!readAt(fd, offset, number, sizeof number) || !readAt(fd, offset + 4, page.data(), page.size()) ||
          !readAt(fd, offset + 4 + pageSize_, checksum, sizeof checksum)) {
        return uint32_t{0};
      }
      checks = bigEndian32(checksum) == recordChecksum(nonce, page);
      return bigEndian32(number);
    };
    // SQLite counts the records once they are on disk, and plays none back
    // from a segment whose header counts none.
    bool checks = false;
    if (first && counted == 0 && size_ - start >= record && readRecord(start, checks) != 0 && checks) {
      damage_ = "its header counts no records, where one that checks against its nonce follows it, so SQLite "
                "would play none of its pages back";
    }
    bool stopped = false;
    for (uint64_t i = 0; i < records && !savedPageOne_ && !stopped; ++i) {
      unsigned char number[4];
      if (!readAt(fd, start + i * record, number, sizeof number)) break;
      if (bigEndian32(number) != 1 && firstSavedPage_ != 0) continue;
      // SQLite ends the playback at a record of page 0, one whose checksum
      // fails, or one that the file cuts short: when that is the first
      // record of those the header counts, it plays nothing back, and drops
      // the journal.
      const uint32_t pageNumber = readRecord(start + i * record, checks);
      stopped = pageNumber == 0 || !checks;
      if (stopped) {
        if (firstSavedPage_ == 0 && counted != kRecordsToEnd && pageNumber == 0) {
          damage_ = "its first record gives page 0, which SQLite takes for the end of the journal, so it would play "
                    "none of its pages back";
        } else if (firstSavedPage_ == 0 && pageNumber != 0) {
          damage_ = "its first record (page " + std::to_string(pageNumber) +
                    ") does not check against the nonce its header gives, so SQLite would play none of its pages "
                    "back";
        }
        break;
      }
      if (firstSavedPage_ == 0) firstSavedPage_ = pageNumber;
      if (pageNumber == 1) savedPageOne_ = page.size() >= kPageOneFields && readPageOneHeader(page.data(), pageOne_);
    }
    if (savedPageOne_ || stopped) break;
    at = ((start + records * record + sector - 1) / sector) * sector;
  }
  ::close(fd);
  // SQLite cuts the database to the size the header records before it
  // plays a page back: the first page saved gives the size it had.
  if (damage_.empty() && savedPageOne_ && pageOne_.pageCount != 0 && pageOne_.pageCount != originalPages_) {
    damage_ = "its header records a database of " + std::to_string(originalPages_) +
              (originalPages_ == 1 ? " page" : " pages") + ", where the first page it saved gives " +
              std::to_string(pageOne_.pageCount) +
              ", and SQLite would cut the database to the size the header records";
  }
}

bool RollbackJournal::hot(const DatabaseFile& store) const {
  return size_ > 0 && firstByteSet_ && store.exists() && !store.lockedElsewhere();
}

std::string RollbackJournal::mismatch(const DatabaseFile& store) const {
  if (!playable_ || !store.hasHeader()) return "";
  if (pageSize_ != store.pageSize()) {
    return "its pages are " + std::to_string(pageSize_) + " bytes, the database's " +
           std::to_string(store.pageSize());
  }
  const uint32_t change = store.changeCounter();
  if (savedPageOne_) {
    if (pageOne_.applicationId != store.applicationId()) {
      return "it saved the first page of a database whose application_id is " +
             std::to_string(pageOne_.applicationId) + ", this one's is " + std::to_string(store.applicationId());
    }
    // The database's first page is the one the transaction was writing (one
    // change further), or else the one saved, which gives the size the
    // journal records.
    if (change == pageOne_.changeCounter + 1) return "";
    if (change != pageOne_.changeCounter) {
      return "it was made at change " + std::to_string(pageOne_.changeCounter) +
             " of its database, and this one is at change " + std::to_string(change);
    }
  } else if (originalPages_ == 0) {
    // A transaction on a new database: it gives the first page its first
    // change.
    if (change <= 1) return "";
    return "it records a new database, and this one is at change " + std::to_string(change);
  }
  // A first page the transaction did not write still gives the size at its
  // start.
  if (store.headerPageCount() == 0 || store.headerPageCount() == originalPages_) return "";
  return "it records a database of " + std::to_string(originalPages_) + " pages, and this one's header gives " +
         std::to_string(store.headerPageCount());
}

}  // namespace com::veloq::SQLite
