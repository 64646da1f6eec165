package com.tarnwell.connectivity.impl.veloq;

import com.tarnwell.connectivity.Message;
import java.util.List;

/** The proxy of the native element next towards the host. */
public class HostSideCppShim extends BaseCppShim {
  public HostSideCppShim(long cppObject, String name) {
    super(cppObject, name);
  }

  public void sendBatchTowardsHost(List<Message> batch) {
    sendBatch(batch);
  }
}
