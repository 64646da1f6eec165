// MRUTimeBoundedList: the keys seen within the last timeBoundSecs seconds,
// most recently seen first (the HTTP server manager's client hosts). There
// is no size bound: the list holds every key seen within the bound.
//
// insertOrUpdate records key as seen now (whole wall-clock seconds) and
// answers whether it was new; then it erases, from the least recently seen
// end only, records strictly older than the bound. A record exactly
// timeBoundSecs old stays, and an outlived key that comes back before
// another call expired it is refreshed (false).
//
// Thread safety: none; the owner holds its own lock around every call.
#ifndef VQ_WEBGATE_MRUTIMEBOUNDEDLIST_H
#define VQ_WEBGATE_MRUTIMEBOUNDEDLIST_H

#include <boost/multi_index/hashed_index.hpp>
#include <boost/multi_index/member.hpp>
#include <boost/multi_index/sequenced_index.hpp>
#include <boost/multi_index_container.hpp>
#include <cstdint>
#include <ctime>

namespace com::tarnwell::connectivity10_11_1::plugins {

template <typename T>
class MRUTimeBoundedList {
 public:
  explicit MRUTimeBoundedList(int64_t timeBoundSecs) : timeBoundSecs(timeBoundSecs) {}

  bool insertOrUpdate(const T& key) { return insertOrUpdate(key, static_cast<int64_t>(std::time(nullptr))); }

  // As above at the given time (seconds since the epoch).
  bool insertOrUpdate(const T& key, int64_t now) {
    auto& byKey = records.template get<1>();
    auto found = byKey.find(key);
    bool inserted = found == byKey.end();
    if (inserted) {
      records.push_front(Record{key, now});
    } else {
      byKey.modify(found, [now](Record& r) { r.lastSeen = now; });
      records.relocate(records.begin(), records.template project<0>(found));
    }
    while (!records.empty() && now - records.back().lastSeen > timeBoundSecs) records.pop_back();
    return inserted;
  }

  size_t size() const noexcept { return records.size(); }

 private:
  struct Record {
    T key;
    int64_t lastSeen;
  };
  using Records = boost::multi_index_container<
      Record, boost::multi_index::indexed_by<
                  boost::multi_index::sequenced<>,
                  boost::multi_index::hashed_unique<boost::multi_index::member<Record, T, &Record::key>>>>;

  Records records;
  const int64_t timeBoundSecs;
};

}  // namespace com::tarnwell::connectivity10_11_1::plugins

#endif
