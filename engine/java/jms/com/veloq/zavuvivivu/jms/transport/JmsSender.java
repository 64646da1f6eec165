package com.veloq.zavuvivivu.jms.transport;

import com.veloq.zavuvivivu.generictransport.EventReceiver;
import com.veloq.zavuvivivu.generictransport.OutputBridgeInfo;
import java.util.Properties;
import javax.jms.Connection;
import javax.jms.DeliveryMode;
import javax.jms.JMSException;
import javax.jms.MessageProducer;
import javax.jms.Session;

/**
 * Sends the events of an output bridge as text messages to one destination. The engine's queue thread calls it with
 * batches; once the broker has the batch (a reliable sender sends persistent messages, which the broker confirms
 * before send returns) the batch is acknowledged to the engine, which then forgets the events.
 */
final class JmsSender implements EventReceiver {
    private final OutputBridgeInfo info;
    private final String destination;
    private final boolean reliable;
    private final Connection connection;
    private Session session;
    private MessageProducer producer;
    private volatile long sent;

    JmsSender(OutputBridgeInfo info, boolean reliable, Connection connection) {
        Properties entries = JmsConfiguration.parse(info.getConfiguration());
        this.info = info;
        this.destination = entries.getProperty("destination", info.getName());
        this.reliable = reliable;
        this.connection = connection;
    }

    long getSent() {
        return sent;
    }

    @Override
    public void handleEvents(String[] events, long firstSequenceNumber) {
        try {
            if (producer == null) {
                session = connection.createSession(false, Session.AUTO_ACKNOWLEDGE);
                producer = session.createProducer(Destinations.resolve(session, destination));
                producer.setDeliveryMode(reliable ? DeliveryMode.PERSISTENT : DeliveryMode.NON_PERSISTENT);
            }
            for (String event : events) {
                producer.send(session.createTextMessage(event));
            }
        } catch (JMSException e) {
            throw new IllegalStateException("JMS sender " + info.getName() + " cannot send: " + e, e);
        }
        sent += events.length;
        info.getListener().acknowledgeEvents(firstSequenceNumber + events.length - 1);
    }

    void close() {
        try {
            if (session != null) {
                session.close();
            }
        } catch (JMSException e) {
            // The connection is closing too.
        }
    }
}
