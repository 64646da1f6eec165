package com.veloq.connectivity.tests;

import java.io.IOException;
import java.io.OutputStream;
import java.net.InetAddress;
import java.net.Socket;
import java.nio.charset.StandardCharsets;

/**
 * The lines a round of ROZ ticks becomes on a string chain, written by a
 * plain Java loop: the baseline of the engine's Java chain benchmark. Needs
 * no connectivity class, so any loader over the test archive loads it.
 */
public final class TickWriter {
  private TickWriter() {}

  /**
   * Writes "Tick(n)\n" for n from first, count of them, to port from a
   * connection of its own, linesPerWrite lines in each write.
   */
  public static void writeTicks(int port, long first, int count, int linesPerWrite) throws IOException {
    try (Socket socket = new Socket(InetAddress.getLoopbackAddress(), port)) {
      OutputStream out = socket.getOutputStream();
      StringBuilder lines = new StringBuilder();
      for (long n = first; n < first + count; ++n) {
        lines.append("Tick(").append(n).append(")\n");
        if ((n - first + 1) % linesPerWrite == 0 || n + 1 == first + count) {
          out.write(lines.toString().getBytes(StandardCharsets.UTF_8));
          lines.setLength(0);
        }
      }
      out.flush();
    }
  }
}
