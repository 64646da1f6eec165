package com.veloq.connectivity.tests;

import com.tarnwell.connectivity.AbstractCodec;
import com.tarnwell.connectivity.Message;
import com.tarnwell.connectivity.PluginConstructorParameters;
import java.util.List;

/**
 * A codec that, towards the host, renames string payloads that begin with its
 * "from" setting to begin with its "to" setting; towards the transport it
 * passes everything unchanged. A "refuse" setting makes the constructor
 * throw an IllegalArgumentException with that text.
 */
public class RenamingCodec extends AbstractCodec {
  private final String from;
  private final String to;

  public RenamingCodec(PluginConstructorParameters params) {
    super(params);
    if (config.containsKey("refuse")) throw new IllegalArgumentException(String.valueOf(config.get("refuse")));
    from = String.valueOf(config.get("from"));
    to = String.valueOf(config.get("to"));
  }

  @Override
  public void sendBatchTowardsHost(List<Message> messages) {
    for (Message message : messages) {
      if (message.getPayload() instanceof String && ((String) message.getPayload()).startsWith(from)) {
        message.setPayload(to + ((String) message.getPayload()).substring(from.length()));
      }
    }
    hostSide.sendBatchTowardsHost(messages);
  }

  @Override
  public void sendBatchTowardsTransport(List<Message> messages) {
    transportSide.sendBatchTowardsTransport(messages);
  }
}
