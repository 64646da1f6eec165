package com.veloq.zavuvivivu.jms.transport;

import java.util.concurrent.ExecutionException;
import java.util.concurrent.FutureTask;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.TimeoutException;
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
 * <p>A connection attempt waits for its broker: a failover: URL's for the broker to be up, a tcp: URL's for a broker
 * that accepted the socket to answer (a stalled one never does, until the client library gives up). The wait is
 * logged every WAIT_REPORT_SECONDS with the broker's address, and ends at once, the connection attempt failing, when
 * the server gives up its start ({@link #abandonWaits}): the attempt runs on a thread of its own, whose transport is
 * then stopped, and what it makes after all is dropped.
 *
 * <p>Thread safety: all operations are synchronized; a renewal holds the lock while it connects. abandonWaits may be
 * called from any thread.
 */
final class BrokerConnection {
    private static final Logger LOG = LogManager.getLogger("veloq.jms");
    private static final long WAIT_REPORT_SECONDS = 10;
    private static final long WAIT_POLL_MILLIS = 100;
    /** How long closing a session or a connection waits for the broker's answer, unless its URL says otherwise. */
    static final int DEFAULT_CLOSE_TIMEOUT_MILLIS = 1000;
    /** A deadline (as System.nanoTime) that never comes. */
    static final long NO_DEADLINE = Long.MAX_VALUE;
    /** The URL's option that sets it. */
    static final String CLOSE_TIMEOUT_OPTION = "jms.closeTimeout";
    // Set once the server shuts down: no connection waits for its broker any more.
    private static final Object ABANDON = new Object();
    private static boolean abandoned;

    private final String url;
    private final int closeTimeoutMillis;
    private final ActiveMQConnectionFactory factory;
    private Connection current;

    private BrokerConnection(String url) {
        this.url = url;
        // A close waits for the broker's answer, 15 s by the client library's default: a stalled broker would hold a
        // stop that long after its cut send.
        this.closeTimeoutMillis = closeTimeoutOf(url);
        this.factory = new ActiveMQConnectionFactory(url);
        factory.setCloseTimeout(closeTimeoutMillis);
    }

    /**
     * The close time-out that url sets with its option jms.closeTimeout (of its own query, after the list of a
     * failover: URL), read whole: a number of milliseconds from 1 to 2147483647 in decimal digits alone; the default
     * when it sets none. Another value throws IllegalArgumentException naming the option as written.
     */
    static int closeTimeoutOf(String url) {
        int mark = url.indexOf('?', url.lastIndexOf(')') + 1);
        String value = null;
        if (mark >= 0) {
            for (String option : url.substring(mark + 1).split("&")) {
                int equals = option.indexOf('=');
                if ((equals < 0 ? option : option.substring(0, equals)).equals(CLOSE_TIMEOUT_OPTION)) {
                    value = equals < 0 ? "" : option.substring(equals + 1);
                }
            }
        }
        if (value == null) {
            return DEFAULT_CLOSE_TIMEOUT_MILLIS;
        }
        long millis = value.matches("[0-9]{1,10}") ? Long.parseLong(value) : 0;
        if (millis < 1 || millis > Integer.MAX_VALUE) {
            throw new IllegalArgumentException(CLOSE_TIMEOUT_OPTION + "=" + value
                    + " is not a number of milliseconds from 1 to " + Integer.MAX_VALUE);
        }
        return (int) millis;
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

    /**
     * Closes the connection in use, waiting at most the close time-out for it, and not past deadline (as
     * System.nanoTime: what the server's stop has left; NO_DEADLINE for none); a renewal connects again. A close that takes the whole wait
     * (a broker that does not answer) is logged at WARN, once, saying when the stop's deadline cut the time-out; one
     * that would take longer is cut: the connection's transport is stopped under it.
     */
    synchronized void close(long deadline) throws JMSException {
        Connection gone = current;
        current = null;
        if (gone == null) {
            return;
        }
        final long began = System.nanoTime();
        final long leftMillis = millisUntil(deadline);
        final boolean shortened = leftMillis < closeTimeoutMillis;
        final long waitMillis = shortened ? leftMillis : closeTimeoutMillis;
        // The client library's close waits the close time-out for the broker's answer to its end, but it first
        // closes the sessions, and the rollback of a transacted one (a reliable receiver's uncommitted messages) waits
        // for the broker without a limit, holding the session: the close runs on a thread of its own and is waited
        // for the time-out in all.
        FutureTask<Void> closing = new FutureTask<>(() -> {
            gone.close();
            return null;
        });
        Thread thread = new Thread(closing, "JMS close of " + addressOf(url));
        thread.setDaemon(true);
        thread.start();
        try {
            closing.get(waitMillis, TimeUnit.MILLISECONDS);
            // The client library gives up its wait for the broker after the same time-out and may return before ours
            // ends: a close that took the whole time-out went on without the broker's answer all the same.
            if (System.nanoTime() - began >= TimeUnit.MILLISECONDS.toNanos(waitMillis)) {
                warnUnansweredClose(waitMillis, shortened);
            }
        } catch (TimeoutException e) {
            warnUnansweredClose(waitMillis, shortened);
            // What still waits for the broker (the close, a session's rollback) fails once the transport is gone,
            // and so does the transport's own thread, which the end of the virtual machine waits for.
            try {
                ((ActiveMQConnection) gone).getTransport().stop();
            } catch (Exception stopping) {
                LOG.debug("JMS transports: stopping the transport to " + addressOf(url) + ": " + stopping);
            }
        } catch (ExecutionException e) {
            if (e.getCause() instanceof JMSException) {
                throw (JMSException) e.getCause();
            }
            throw new IllegalStateException(e.getCause());
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
        }
    }

    /** The milliseconds from now until deadline (as System.nanoTime; NO_DEADLINE: Long.MAX_VALUE), 0 once past. */
    static long millisUntil(long deadline) {
        return deadline == NO_DEADLINE ? Long.MAX_VALUE
                : Math.max(0, TimeUnit.NANOSECONDS.toMillis(deadline - System.nanoTime()));
    }

    private void warnUnansweredClose(long waitedMillis, boolean shortened) {
        LOG.warn("JMS transports: the broker at " + addressOf(url) + " did not answer the close of the connection"
                + " within " + waitedMillis + " ms"
                + (shortened ? " (what the stop had left of its time-out; the close time-out is " + closeTimeoutMillis
                        + " ms)" : "")
                + ": the stop goes on without it");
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

    // The attempt runs on a thread of its own and is waited for here, where the wait is reported and given up: the
    // client library's start waits for its broker's answer (a failover transport for the broker itself) for as long
    // as its own time-outs say, which a stop during the start must not wait out.
    private Connection connect() throws JMSException {
        Attempt attempt = new Attempt();
        Thread thread = new Thread(attempt::run, "JMS connect to " + addressOf(url));
        thread.setDaemon(true);
        thread.start();
        final long start = System.nanoTime();
        long nextReport = 1;
        synchronized (ABANDON) {
            while (!attempt.done) {
                if (abandoned) {
                    attempt.givenUp = true;
                    break;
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
                    attempt.givenUp = true;
                    break;
                }
            }
            if (attempt.done) {
                if (attempt.failed != null) {
                    throw attempt.failed;
                }
                return attempt.made;
            }
        }
        // Outside ABANDON, which the attempt takes to hand over its outcome: stopping the transport may wait.
        attempt.stopTransport();
        throw new JMSException(Thread.currentThread().isInterrupted()
                ? "interrupted while waiting for the broker at " + addressOf(url)
                : "the server is shutting down: no longer waiting for the broker at " + addressOf(url));
    }

    // One connection attempt, on its own thread: its outcome is handed over under ABANDON, or, once the waiter gave
    // it up, dropped (the connection's transport stopped, since the end of the virtual machine waits for its thread).
    private final class Attempt {
        // Under ABANDON.
        boolean done;
        boolean givenUp;
        Connection made;
        JMSException failed;
        // The connection being started, once the client library made it; under ABANDON.
        private Connection starting;

        void run() {
            Connection connection = null;
            JMSException failure = null;
            try {
                connection = factory.createConnection();
                synchronized (ABANDON) {
                    starting = connection;
                }
                awaitTransport(((ActiveMQConnection) connection).getTransport());
                connection.start();
            } catch (JMSException e) {
                failure = e;
            } catch (RuntimeException e) {
                failure = new JMSException("connecting to the broker at " + addressOf(url) + ": " + e);
            }
            if (failure != null && connection != null) {
                closeQuietly(connection);
                connection = null;
            }
            boolean drop;
            synchronized (ABANDON) {
                done = true;
                drop = givenUp;
                made = connection;
                failed = failure;
                ABANDON.notifyAll();
            }
            if (drop && connection != null) {
                stop(connection);
            }
        }

        void stopTransport() {
            Connection connection;
            synchronized (ABANDON) {
                connection = starting;
            }
            if (connection != null) {
                stop(connection);
            }
        }

        // A failover transport connects on a thread of its own and the connection's start waits for it without end:
        // the attempt waits for it here instead, and stops waiting once it is given up.
        private void awaitTransport(Transport transport) throws JMSException {
            synchronized (ABANDON) {
                while (!transport.isConnected()) {
                    if (abandoned || givenUp) {
                        throw new JMSException("no longer waiting for the broker at " + addressOf(url));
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

        private void stop(Connection connection) {
            try {
                ((ActiveMQConnection) connection).getTransport().stop();
            } catch (Exception stopping) {
                LOG.debug("JMS transports: stopping the transport to " + addressOf(url) + ": " + stopping);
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
