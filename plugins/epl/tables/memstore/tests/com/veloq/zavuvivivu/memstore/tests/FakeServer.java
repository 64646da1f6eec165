package com.veloq.zavuvivivu.memstore.tests;

import java.io.BufferedReader;
import java.io.Closeable;
import java.io.IOException;
import java.io.InputStreamReader;
import java.io.OutputStream;
import java.net.InetAddress;
import java.net.ServerSocket;
import java.net.Socket;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;
import java.util.function.Function;

/**
 * A misbehaving peer on a 127.0.0.1 port given to it (one the test claimed) for the failures a real server
 * never shows: each command (its words, read as inline text) is answered with the raw bytes the answer
 * function gives, or not at all for null.
 */
final class FakeServer implements Closeable {
    private final ServerSocket socket;
    private final Function<List<String>, String> answer;
    private final List<Socket> clients = new ArrayList<>();
    private final Thread thread;

    FakeServer(int port, Function<List<String>, String> answer) throws IOException {
        this.socket = new ServerSocket(port, 8, InetAddress.getLoopbackAddress());
        this.answer = answer;
        this.thread = new Thread(this::accept, "fake-redis");
        thread.setDaemon(true);
        thread.start();
    }

    String address() {
        return "127.0.0.1:" + socket.getLocalPort();
    }

    private void accept() {
        try {
            while (true) {
                Socket client = socket.accept();
                synchronized (clients) {
                    clients.add(client);
                }
                Thread serving = new Thread(() -> serve(client), "fake-redis-client");
                serving.setDaemon(true);
                serving.start();
            }
        } catch (IOException e) {
            // Closed.
        }
    }

    private void serve(Socket client) {
        try (client) {
            BufferedReader in = new BufferedReader(new InputStreamReader(client.getInputStream(), StandardCharsets.UTF_8));
            OutputStream out = client.getOutputStream();
            while (true) {
                String header = in.readLine();
                if (header == null || !header.startsWith("*")) {
                    return;
                }
                List<String> words = new ArrayList<>();
                for (int i = Integer.parseInt(header.substring(1)); i > 0; i--) {
                    in.readLine();
                    words.add(in.readLine());
                }
                String reply = answer.apply(words);
                if (reply != null) {
                    out.write(reply.getBytes(StandardCharsets.UTF_8));
                    out.flush();
                }
            }
        } catch (IOException | RuntimeException e) {
            // The client went away.
        }
    }

    @Override
    public void close() throws IOException {
        socket.close();
        synchronized (clients) {
            for (Socket client : clients) {
                client.close();
            }
        }
    }
}
