package com.veloq.zavuvivivu.jms.transport;

import javax.jms.Connection;
import javax.jms.JMSException;
import org.apache.activemq.ActiveMQConnection;
import org.apache.activemq.ActiveMQConnectionFactory;
import org.apache.activemq.transport.Transport;
import org.apache.logging.log4j.LogManager;
import org.apache.logging.log4j.Logger;

/**
 * The started connection to one broker, shared by the receivers and senders that name its URL. A connection over a
 * plain tcp: URL dies with its broker's process; the first user that finds it dead asks for a new one
 * ({@link #renew}), and the others then get that one instead of making their own.
 *
 * <p>A failover: URL whose broker is not up makes a connection that waits for it: the wait is logged every
 * WAIT_REPORT_SECONDS with the broker's address, and ends at once, the connection attempt failing, when the server
 * gives up its start ({@link #abandonWaits}).
 *
 * <p>Thread safety: all operations are synchronized; a renewal holds the lock while it connects. abandonWaits may be
 * called from any thread.
 */
final class BrokerConnection {
    private static final Logger LOG = LogManager.getLogger("veloq.jms");
    private static final long WAIT_REPORT_SECONDS = 10;
    private static final long WAIT_POLL_MILLIS = 100;
    /** How long closing a session or a connection waits for the broker's answer. */
    static final int CLOSE_TIMEOUT_MILLIS = 1000;
    // Set once the server shuts down: no connection waits for its broker any more.
    private static final Object ABANDON = new Object();
    private static boolean abandoned;

    private final String url;
    private final ActiveMQConnectionFactory factory;
    private Connection current;

    private BrokerConnection(String url) {
        this.url = url;
        this.factory = new ActiveMQConnectionFactory(url);
        // A close waits for the broker's answer, 15 s by default: a stalled broker would hold a stop that long after
        // its cut send. A URL that sets its own (jms.closeTimeout) keeps it.
        if (!url.contains("closeTimeout")) {
            factory.setCloseTimeout(CLOSE_TIMEOUT_MILLIS);
        }
    }

    /** Connects to the broker at url and starts the connection; throws what the connection attempt threw. */
    static BrokerConnection open(String url) throws JMSException {
        BrokerConnection broker = new BrokerConnection(url);
        broker.current = broker.connect();
        return broker;
    }

    String url() {
        return url;
    }

    /** The connection in use; null once it broke and no renewal has succeeded since. */
    synchronized Connection current() {
        return current;
    }

    /**
     * The connection to use instead of broken (the one the caller saw fail; null when it had none): the one in use
     * when another user already renewed it, otherwise a new started connection, broken being closed. Throws when the
     * broker cannot be reached; a later call tries again.
     */
    synchronized Connection renew(Connection broken) throws JMSException {
        if (current != null && current != broken) {
            return current;
        }
        if (current != null) {
            closeQuietly(current);
            current = null;
        }
        current = connect();
        return current;
    }

    /** Closes the connection in use, waiting at most the close time-out for the broker; a renewal connects again. */
    synchronized void close() throws JMSException {
        Connection gone = current;
        current = null;
        if (gone != null) {
            long began = System.nanoTime();
            gone.close();
            noteSlowClose(began,
                    "JMS transports: the broker at " + addressOf(url) + " did not answer the close of the connection");
        }
    }

    /**
     * Logs what (a close that began at began, as System.nanoTime) when it took the whole close time-out: a broker that
     * did not answer, which the close then went on without.
     */
    static void noteSlowClose(long began, String what) {
        if (System.nanoTime() - began >= CLOSE_TIMEOUT_MILLIS * 1_000_000L) {
            LOG.warn(what + " within " + CLOSE_TIMEOUT_MILLIS + " ms: the stop goes on without it");
        }
    }

    /** Ends every wait for a broker, now and later: the connection attempts fail. */
    static void abandonWaits() {
        synchronized (ABANDON) {
            abandoned = true;
            ABANDON.notifyAll();
        }
    }

    /** The broker's address: the URL without its options (which may carry credentials). */
    static String addressOf(String url) {
        return url.replaceAll("\\?[^,)]*", "");
    }

    private Connection connect() throws JMSException {
        Connection connection = factory.createConnection();
        try {
            awaitTransport(((ActiveMQConnection) connection).getTransport());
            connection.start();
        } catch (JMSException e) {
            closeQuietly(connection);
            throw e;
        }
        return connection;
    }

    // A failover transport connects on a thread of its own and the connection's start waits for it without end: the
    // wait is made here instead, where it is reported and can be given up. A tcp: transport is connected already.
    private void awaitTransport(Transport transport) throws JMSException {
        final long start = System.nanoTime();
        long nextReport = 1;
        synchronized (ABANDON) {
            while (!transport.isConnected()) {
                if (abandoned) {
                    throw new JMSException("the server is shutting down: no longer waiting for the broker at "
                            + addressOf(url));
                }
                long waited = (System.nanoTime() - start) / 1_000_000_000L;
                if (waited >= nextReport) {
                    LOG.warn("JMS transports are waiting for the broker at " + addressOf(url) + " (" + waited
                            + " s so far)");
                    nextReport = waited + WAIT_REPORT_SECONDS;
                }
                try {
                    ABANDON.wait(WAIT_POLL_MILLIS);
                } catch (InterruptedException e) {
                    Thread.currentThread().interrupt();
                    throw new JMSException("interrupted while waiting for the broker at " + addressOf(url));
                }
            }
        }
    }

    private static void closeQuietly(Connection connection) {
        try {
            connection.close();
        } catch (JMSException e) {
            // A broken connection has nothing left to close cleanly.
        }
    }
}
