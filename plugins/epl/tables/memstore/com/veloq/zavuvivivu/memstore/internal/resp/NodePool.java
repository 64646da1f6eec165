package com.veloq.zavuvivivu.memstore.internal.resp;

import java.util.concurrent.ConcurrentLinkedDeque;
import java.util.concurrent.Semaphore;
import java.util.concurrent.TimeUnit;

/**
 * The connections to one server: at most {@link #MAX_CONNECTIONS} at a time, idle ones kept for reuse, broken
 * ones dropped. Thread-safe.
 */
final class NodePool {
    static final int MAX_CONNECTIONS = 4;

    private final String address;
    private final ClientSettings settings;
    private final Semaphore permits = new Semaphore(MAX_CONNECTIONS);
    private final ConcurrentLinkedDeque<RespConnection> idle = new ConcurrentLinkedDeque<>();
    private volatile boolean closed;

    NodePool(String address, ClientSettings settings) {
        this.address = address;
        this.settings = settings;
    }

    /** A connection for the caller alone, waiting at most the time-out for one to be free. */
    RespConnection borrow() {
        try {
            if (!permits.tryAcquire(settings.timeoutMillis, TimeUnit.MILLISECONDS)) {
                throw new RespException("Timed out waiting for a free connection to " + address);
            }
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
            throw new RespException("Interrupted while waiting for a connection to " + address);
        }
        if (closed) {
            permits.release();
            throw new RespException("The connections to " + address + " are closed");
        }
        RespConnection connection = idle.pollFirst();
        if (connection != null) {
            return connection;
        }
        try {
            return RespConnection.open(address, settings, settings.timeoutMillis);
        } catch (RuntimeException e) {
            permits.release();
            throw e;
        }
    }

    void giveBack(RespConnection connection) {
        if (connection.isBroken() || closed) {
            connection.close();
        } else {
            idle.addFirst(connection);
        }
        permits.release();
    }

    void close() {
        closed = true;
        for (RespConnection connection; (connection = idle.pollFirst()) != null; ) {
            connection.close();
        }
    }
}
