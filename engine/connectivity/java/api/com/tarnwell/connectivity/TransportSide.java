package com.tarnwell.connectivity;

import java.util.List;

/** The next element of a chain towards the transport: takes batches travelling from the host. */
public interface TransportSide {
  void sendBatchTowardsTransport(List<Message> messages);
}
