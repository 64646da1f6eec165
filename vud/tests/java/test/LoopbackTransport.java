package test;

import com.veloq.util.TimestampSet;
import com.veloq.vud.plugin.AbstractEventTransport;
import com.veloq.vud.plugin.EventDecoder;
import com.veloq.vud.plugin.EventTransportProperty;
import com.veloq.vud.plugin.ExtendedTransportStatus;
import com.veloq.vud.plugin.TimestampConfig;
import com.veloq.vud.plugin.TransportException;
import com.veloq.vud.plugin.TransportStatus;
import java.io.BufferedReader;
import java.io.IOException;
import java.io.InputStreamReader;
import java.io.OutputStream;
import java.net.InetAddress;
import java.net.ServerSocket;
import java.net.Socket;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;

/**
 * A transport of lines of text over TCP on the loopback interface, the Java
 * twin of libloopbacktransport. Started, it listens on 127.0.0.1 at its
 * "port" property (0: any free port, which its status names); each line a
 * client writes (a carriage return before the line feed dropped) becomes one
 * transport event, a String handed to every decoder. Each event it is sent
 * is written as one line to every connected client.
 *
 * Thread safety: one thread accepts, one per client reads; sending, status
 * and the decoder map may be used from any thread.
 */
public class LoopbackTransport extends AbstractEventTransport {
    private final Map<String, EventDecoder> decoders = new LinkedHashMap<>();
    private final List<Socket> clients = new ArrayList<>();
    private int port;
    private ServerSocket listener;
    private long received;
    private long sent;

    public LoopbackTransport(String name, EventTransportProperty[] properties, TimestampConfig timestampConfig)
            throws TransportException {
        super(name, properties, timestampConfig);
        port = portOf(properties);
    }

    private static int portOf(EventTransportProperty[] properties) throws TransportException {
        for (EventTransportProperty p : properties) {
            if (!"port".equals(p.getName())) continue;
            try {
                int port = Integer.parseInt(p.getValue());
                if (port >= 0 && port <= 65535) return port;
            } catch (NumberFormatException e) {
                // reported below
            }
            throw new TransportException("port is not a port number: " + p.getValue(), 4);
        }
        throw new TransportException("port property not set", 4);
    }

    @Override
    public synchronized void updateProperties(EventTransportProperty[] properties, TimestampConfig timestampConfig)
            throws TransportException {
        int wanted = portOf(properties);
        if (listener != null && wanted != port && wanted != 0) {
            throw new TransportException("port cannot change while started", 4);
        }
        if (listener == null) port = wanted;
    }

    @Override
    public void sendTransportEvent(Object event, TimestampSet timestamps) throws TransportException {
        byte[] line = (event + "\n").getBytes(StandardCharsets.UTF_8);
        List<Socket> targets;
        synchronized (this) {
            ++sent;
            targets = new ArrayList<>(clients);
        }
        for (Socket client : targets) {
            try {
                OutputStream out = client.getOutputStream();
                synchronized (client) {
                    out.write(line);
                    out.flush();
                }
            } catch (IOException e) {
                drop(client);
            }
        }
    }

    @Override
    public synchronized void addEventDecoder(String decoderName, EventDecoder decoder) {
        decoders.put(decoderName, decoder);
    }

    @Override
    public synchronized void removeEventDecoder(String decoderName) {
        decoders.remove(decoderName);
    }

    @Override
    public synchronized void start() throws TransportException {
        if (listener != null) return;
        try {
            listener = new ServerSocket(port, 50, InetAddress.getLoopbackAddress());
        } catch (IOException e) {
            throw new TransportException("cannot listen on port " + port + ": " + e.getMessage(), 2, e);
        }
        port = listener.getLocalPort();
        ServerSocket serving = listener;
        Thread acceptor = new Thread(() -> accept(serving), name + " accept");
        acceptor.setDaemon(true);
        acceptor.start();
    }

    private void accept(ServerSocket serving) {
        while (!serving.isClosed()) {
            Socket client;
            try {
                client = serving.accept();
            } catch (IOException e) {
                return;
            }
            synchronized (this) {
                clients.add(client);
            }
            Thread reader = new Thread(() -> read(client), name + " client");
            reader.setDaemon(true);
            reader.start();
        }
    }

    private void read(Socket client) {
        try (BufferedReader in =
                new BufferedReader(new InputStreamReader(client.getInputStream(), StandardCharsets.UTF_8))) {
            // readLine drops the line feed and a carriage return before it.
            for (String line = in.readLine(); line != null; line = in.readLine()) deliver(line);
        } catch (IOException e) {
            // the client went away
        }
        drop(client);
    }

    private void deliver(String line) {
        List<EventDecoder> targets;
        synchronized (this) {
            ++received;
            targets = new ArrayList<>(decoders.values());
        }
        for (EventDecoder decoder : targets) {
            try {
                decoder.sendTransportEvent(line, null);
            } catch (Exception e) {
                // A line the codec refuses is its to report; the next one still flows.
            }
        }
    }

    private synchronized void drop(Socket client) {
        clients.remove(client);
        try {
            client.close();
        } catch (IOException e) {
            // closing anyway
        }
    }

    @Override
    public void stop() {
        List<Socket> open;
        synchronized (this) {
            if (listener == null) return;
            try {
                listener.close();
            } catch (IOException e) {
                // closing anyway
            }
            listener = null;
            open = new ArrayList<>(clients);
        }
        for (Socket client : open) drop(client);
    }

    @Override
    public synchronized TransportStatus getStatus() {
        ExtendedTransportStatus.ExtendedStatusInfo info = new ExtendedTransportStatus.ExtendedStatusInfo(
                new Object[] {"port", "clients"}, new Object[] {String.valueOf(port), String.valueOf(clients.size())});
        return new ExtendedTransportStatus(listener == null ? "stopped" : "listening on " + port, received, sent, info);
    }
}
