// DescriptorShare: how many connections a listening port may hold open by
// default, from the descriptors the process may open (RLIMIT_NOFILE). Each
// port takes a part of what is left once the store, the log, the libraries
// and the other ports' refusals have their room (kReservedDescriptors), so
// that no port's clients, however many, take the descriptors the rest of
// the process needs.
//
// Thread safety: may be called from any thread.
#ifndef VQCLIENT_PLATFORM_DESCRIPTORSHARE_H
#define VQCLIENT_PLATFORM_DESCRIPTORSHARE_H

#include <cstddef>

namespace com::veloq {

// The descriptors kept out of every port's share.
constexpr size_t kReservedDescriptors = 128;

// The soft limit of open descriptors (RLIMIT_NOFILE), at most 1048576; 1024
// when it cannot be read or is unlimited.
size_t descriptorLimit();

// A parts-th of the descriptors beyond kReservedDescriptors, at least
// minimum.
size_t descriptorShare(size_t parts, size_t minimum);

}  // namespace com::veloq

#endif
