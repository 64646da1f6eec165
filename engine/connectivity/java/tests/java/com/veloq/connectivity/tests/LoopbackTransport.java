package com.veloq.connectivity.tests;

import com.tarnwell.connectivity.AbstractTransport;
import com.tarnwell.connectivity.Message;
import com.tarnwell.connectivity.TransportConstructorParameters;
import java.io.IOException;
import java.io.OutputStream;
import java.net.InetAddress;
import java.net.Socket;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;

/**
 * A transport that writes each message's payload as a line to a stream
 * socket on 127.0.0.1, port "port" of its configuration, and, unless "echo"
 * is false, sends the batch back towards the host. The socket is opened by
 * start and closed by shutdown. A "refuse" setting makes the constructor
 * throw an IllegalArgumentException with that text.
 */
public class LoopbackTransport extends AbstractTransport {
  private final int port;
  private final boolean echo;
  private Socket socket;
  private OutputStream out;

  public LoopbackTransport(TransportConstructorParameters params) {
    super(params);
    if (config.containsKey("refuse")) throw new IllegalArgumentException(String.valueOf(config.get("refuse")));
    // Configuration values arrive as the YAML text gave them.
    port = Integer.parseInt(String.valueOf(config.get("port")));
    echo = !"false".equals(String.valueOf(config.get("echo")));
  }

  @Override
  public synchronized void start() throws IOException {
    socket = new Socket(InetAddress.getLoopbackAddress(), port);
    out = socket.getOutputStream();
  }

  @Override
  public void sendBatchTowardsTransport(List<Message> messages) {
    StringBuilder lines = new StringBuilder();
    for (Message message : messages) lines.append(message.getPayload()).append('\n');
    synchronized (this) {
      try {
        out.write(lines.toString().getBytes(StandardCharsets.UTF_8));
        out.flush();
      } catch (IOException e) {
        throw new IllegalStateException("Writing to port " + port + " failed", e);
      }
    }
    if (!echo) return;
    List<Message> back = new ArrayList<>(messages.size());
    for (Message message : messages) back.add(new Message(message.getPayload()));
    hostSide.sendBatchTowardsHost(back);
  }

  @Override
  public synchronized void shutdown() throws IOException {
    if (socket != null) socket.close();
  }
}
