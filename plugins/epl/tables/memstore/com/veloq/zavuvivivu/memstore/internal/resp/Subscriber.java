package com.veloq.zavuvivivu.memstore.internal.resp;

import java.io.Closeable;
import java.nio.charset.StandardCharsets;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.concurrent.ConcurrentHashMap;
import java.util.concurrent.BlockingQueue;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.LinkedBlockingQueue;
import java.util.concurrent.TimeUnit;

/**
 * One subscriber connection of a client, on a thread of its own, that hands each message of its channels to a
 * listener. A lost connection is made again, to the seeds in turn, and subscribes to every channel again;
 * messages published meanwhile are lost (each is delivered at most once). Thread-safe.
 *
 * <p>The listener runs on a second thread, in the order the messages came: one that waits (an engine whose context
 * has a full queue) never holds up the reading, so that the confirmation a {@link #subscribe} waits for, perhaps on
 * that very context, still arrives. What waits for the listener meanwhile is held here.
 */
public final class Subscriber implements Closeable {
    /** Receives the messages; called on the subscriber's thread. */
    public interface Listener {
        void onMessage(String channel, byte[] message);
    }

    private static final long RETRY_MILLIS = 100;

    /** A message read, waiting for the listener. */
    private record Arrival(String channel, byte[] message) {
    }

    private final ClusterClient client;
    private final Listener listener;
    private final Thread thread;
    private final Thread delivery;
    private final BlockingQueue<Arrival> arrived = new LinkedBlockingQueue<>();
    private final byte[] clientName;
    private final Set<String> channels = ConcurrentHashMap.newKeySet();
    private final Map<String, CountDownLatch> confirmations = new ConcurrentHashMap<>();
    private final Object lock = new Object();
    private RespConnection connection;
    private boolean closed;

    public Subscriber(ClusterClient client, Listener listener, String threadName) {
        this.client = client;
        this.listener = listener;
        // The servers list the connection under the thread's name.
        this.clientName = RespConnection.bytes(threadName.replaceAll("[^A-Za-z0-9_.:-]", "_"));
        this.thread = new Thread(this::run, threadName);
        thread.setDaemon(true);
        this.delivery = new Thread(this::deliver, threadName + "-delivery");
        delivery.setDaemon(true);
        delivery.start();
        thread.start();
    }

    /** Subscribes and waits, at most the client's time-out, until the server confirms it. */
    public void subscribe(String channel) {
        CountDownLatch confirmed = new CountDownLatch(1);
        confirmations.put(channel, confirmed);
        channels.add(channel);
        sendIfConnected("SUBSCRIBE", channel);
        try {
            if (!confirmed.await(client.settings().timeoutMillis, TimeUnit.MILLISECONDS)) {
                channels.remove(channel);
                throw new RespException("Timed out subscribing to " + channel);
            }
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
            channels.remove(channel);
            throw new RespException("Interrupted while subscribing to " + channel);
        } finally {
            confirmations.remove(channel, confirmed);
        }
    }

    public void unsubscribe(String channel) {
        if (channels.remove(channel)) {
            sendIfConnected("UNSUBSCRIBE", channel);
        }
    }

    private void sendIfConnected(String verb, String channel) {
        synchronized (lock) {
            if (connection != null) {
                try {
                    connection.send(RespConnection.bytes(verb), RespConnection.bytes(channel));
                    connection.flush();
                } catch (RespException e) {
                    // The reader sees the broken connection and subscribes again.
                }
            }
        }
    }

    private void run() {
        int seed = 0;
        while (true) {
            RespConnection current;
            synchronized (lock) {
                if (closed) {
                    return;
                }
                List<String> seeds = client.seeds();
                try {
                    current = RespConnection.open(seeds.get(seed++ % seeds.size()), client.settings(), 0);
                } catch (RespException e) {
                    current = null;
                }
                if (current != null) {
                    connection = current;
                    try {
                        current.send(RespConnection.bytes("CLIENT"), RespConnection.bytes("SETNAME"), clientName);
                        for (String channel : channels) {
                            current.send(RespConnection.bytes("SUBSCRIBE"), RespConnection.bytes(channel));
                        }
                        current.flush();
                    } catch (RespException e) {
                        // Read below fails as well and starts again.
                    }
                } else {
                    try {
                        lock.wait(RETRY_MILLIS);
                    } catch (InterruptedException e) {
                        return;
                    }
                    continue;
                }
            }
            try {
                while (true) {
                    dispatch(current.read());
                }
            } catch (RespException e) {
                synchronized (lock) {
                    connection = null;
                }
                current.close();
            }
        }
    }

    private void dispatch(Object reply) {
        if (!(reply instanceof List) || ((List<?>) reply).size() < 3) {
            return;
        }
        List<?> parts = (List<?>) reply;
        if (!(parts.get(0) instanceof byte[]) || !(parts.get(1) instanceof byte[])) {
            return;
        }
        String kind = new String((byte[]) parts.get(0), StandardCharsets.UTF_8);
        String channel = new String((byte[]) parts.get(1), StandardCharsets.UTF_8);
        if (kind.equals("subscribe")) {
            CountDownLatch confirmed = confirmations.get(channel);
            if (confirmed != null) {
                confirmed.countDown();
            }
        } else if (kind.equals("message") && parts.get(2) instanceof byte[] && channels.contains(channel)) {
            arrived.add(new Arrival(channel, (byte[]) parts.get(2)));
        }
    }

    private void deliver() {
        while (true) {
            Arrival next;
            try {
                next = arrived.take();
            } catch (InterruptedException e) {
                return;
            }
            try {
                listener.onMessage(next.channel(), next.message());
            } catch (RuntimeException e) {
                // One listener's failure never ends the subscriber.
            }
        }
    }

    /** Ends the threads and the connection; what still waits for the listener is dropped. */
    @Override
    public void close() {
        synchronized (lock) {
            closed = true;
            if (connection != null) {
                connection.close();
            }
            lock.notifyAll();
        }
        delivery.interrupt();
        try {
            thread.join(client.settings().timeoutMillis);
            delivery.join(client.settings().timeoutMillis);
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
        }
    }
}
