package com.tarnwell.connectivity.impl.veloq;

import com.tarnwell.connectivity.HostSide;
import com.tarnwell.connectivity.Message;
import java.util.List;

/** The proxy of the native element next towards the host. */
public class HostSideCppShim extends BaseCppShim implements HostSide {
  public HostSideCppShim(long cppObject, String name) {
    super(cppObject, name);
  }

  @Override
  public void sendBatchTowardsHost(List<Message> batch) {
    sendBatch(batch);
  }
}
