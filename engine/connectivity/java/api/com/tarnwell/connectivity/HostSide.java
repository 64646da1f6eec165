package com.tarnwell.connectivity;

import java.util.List;

/** The next element of a chain towards the host: takes batches travelling from the transport. */
public interface HostSide {
  void sendBatchTowardsHost(List<Message> messages);
}
