package com.tarnwell.connectivity.impl.veloq;

import com.tarnwell.connectivity.TransportSide;
import com.tarnwell.connectivity.Message;
import java.util.List;

/** The proxy of the native element next towards the transport. */
public class TransportSideCppShim extends BaseCppShim implements TransportSide {
  public TransportSideCppShim(long cppObject, String name) {
    super(cppObject, name);
  }

  @Override
  public void sendBatchTowardsTransport(List<Message> batch) {
    sendBatch(batch);
  }
}
