package com.veloq.zavuvivivu.jms.transport;

import javax.jms.Connection;
import javax.jms.JMSException;
import org.apache.activemq.ActiveMQConnectionFactory;

/**
 * The started connection to one broker, shared by the receivers and senders that name its URL. A connection over a
 * plain tcp: URL dies with its broker's process; the first user that finds it dead asks for a new one
 * ({@link #renew}), and the others then get that one instead of making their own.
 *
 * <p>Thread safety: all operations are synchronized; a renewal holds the lock while it connects.
 */
final class BrokerConnection {
    private final String url;
    private final ActiveMQConnectionFactory factory;
    private Connection current;

    private BrokerConnection(String url) {
        this.url = url;
        this.factory = new ActiveMQConnectionFactory(url);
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

    /** Closes the connection in use; a later renewal connects again. */
    synchronized void close() throws JMSException {
        Connection gone = current;
        current = null;
        if (gone != null) {
            gone.close();
        }
    }

    private Connection connect() throws JMSException {
        Connection connection = factory.createConnection();
        try {
            connection.start();
        } catch (JMSException e) {
            closeQuietly(connection);
            throw e;
        }
        return connection;
    }

    private static void closeQuietly(Connection connection) {
        try {
            connection.close();
        } catch (JMSException e) {
            // A broken connection has nothing left to close cleanly.
        }
    }
}
