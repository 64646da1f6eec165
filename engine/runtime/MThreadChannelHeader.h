// MThreadChannelHeader: the key of a row of a monitor's "-Channels" table
// (header kind MTHREAD_CHANNEL_HEADER): the persistent id of the subscribing
// instance ("+mthreadId"), then the channel's name ("+channelName").
//
// Thread safety: plain values; the channel text belongs to the header.
#ifndef VQENGINE_RUNTIME_MTHREADCHANNELHEADER_H
#define VQENGINE_RUNTIME_MTHREADCHANNELHEADER_H

#include <cstdint>
#include <string>

#include "runtime/HeaderInfo.h"
#include "runtime/TypedValues.h"

namespace com::veloq::zavuvivivu::persistence {

class MThreadChannelHeader {
 public:
  static constexpr HeaderType headerType = MTHREAD_CHANNEL_HEADER;

  MThreadChannelHeader(uint64_t mthreadId, std::string channelName)
      : mthreadId(mthreadId), channelName(std::move(channelName)) {}
  static MThreadChannelHeader fromCells(const CellValue* cells) {
    return {cells[0].u, cells[1].s != nullptr ? std::string(cells[1].s) : std::string()};
  }

  template <typename Row>
  void setValues(Row& row) const {
    row.checkSize(2);
    row.setValue(0, REFERENCE, cellOf(static_cast<int64_t>(mthreadId)));
    row.setValue(1, STRING, cellOfText(channelName.c_str()));
  }

  uint64_t mthreadId;
  std::string channelName;
};

}  // namespace com::veloq::zavuvivivu::persistence

#endif
