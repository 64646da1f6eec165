package com.veloq.zavuvivivu.jms.transport;

import com.veloq.zavuvivivu.generictransport.EventReceiver;
import com.veloq.zavuvivivu.generictransport.OutputBridgeInfo;
import java.util.Properties;
import javax.jms.Connection;
import javax.jms.DeliveryMode;
import javax.jms.JMSException;
import javax.jms.MessageProducer;
import javax.jms.Session;
import org.apache.logging.log4j.LogManager;
import org.apache.logging.log4j.Logger;

/**
 * Sends the events of an output bridge as text messages to one destination. The engine's queue thread calls it with
 * batches; once the broker has the batch (a reliable sender sends persistent messages, which the broker confirms
 * before send returns) the batch is acknowledged to the engine, which then forgets the events.
 *
 * <p>A send that fails because the broker connection broke (a plain tcp: connection dies with its broker's process)
 * is logged at WARN and tried once more, from the event that failed, over a renewed connection; when that fails too
 * the batch fails.
 */
final class JmsSender implements EventReceiver {
    private static final Logger LOG = LogManager.getLogger("veloq.jms");

    private final OutputBridgeInfo info;
    private final String destination;
    private final boolean reliable;
    private final BrokerConnection broker;
    private Connection connection;
    private Session session;
    private MessageProducer producer;
    private volatile long sent;

    JmsSender(OutputBridgeInfo info, boolean reliable, BrokerConnection broker) {
        Properties entries = JmsConfiguration.parse(info.getConfiguration());
        this.info = info;
        this.destination = entries.getProperty("destination", info.getName());
        this.reliable = reliable;
        this.broker = broker;
    }

    long getSent() {
        return sent;
    }

    @Override
    public void handleEvents(String[] events, long firstSequenceNumber) {
        int done = 0;
        for (boolean renewed = false; done < events.length; renewed = true) {
            try {
                if (producer == null) {
                    open();
                }
                for (; done < events.length; ++done) {
                    producer.send(session.createTextMessage(events[done]));
                }
            } catch (JMSException e) {
                producer = null;
                close();
                if (renewed) {
                    throw new IllegalStateException("JMS sender " + info.getName() + " cannot send: " + e, e);
                }
                LOG.warn("JMS sender " + info.getName() + " has no connection to " + broker.url() + " (" + e
                        + "); connecting again");
                try {
                    connection = broker.renew(connection);
                } catch (JMSException again) {
                    throw new IllegalStateException("JMS sender " + info.getName() + " cannot send: " + again, again);
                }
            }
        }
        sent += events.length;
        info.getListener().acknowledgeEvents(firstSequenceNumber + events.length - 1);
    }

    private void open() throws JMSException {
        if (connection == null) {
            Connection live = broker.current();
            connection = live != null ? live : broker.renew(null);
        }
        session = connection.createSession(false, Session.AUTO_ACKNOWLEDGE);
        producer = session.createProducer(Destinations.resolve(session, destination));
        producer.setDeliveryMode(reliable ? DeliveryMode.PERSISTENT : DeliveryMode.NON_PERSISTENT);
    }

    void close() {
        try {
            if (session != null) {
                session.close();
            }
        } catch (JMSException e) {
            // The connection is closing too.
        }
        session = null;
    }
}
