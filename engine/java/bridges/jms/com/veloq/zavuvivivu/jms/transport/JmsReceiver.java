package com.veloq.zavuvivivu.jms.transport;

import com.veloq.zavuvivivu.generictransport.InputBridgeInfo;
import com.veloq.zavuvivivu.generictransport.jni.ZavuvivivuInputBridgeJNI;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Properties;
import java.util.concurrent.atomic.AtomicLong;
import org.apache.logging.log4j.LogManager;
import org.apache.logging.log4j.Logger;
import javax.jms.Connection;
import javax.jms.JMSException;
import javax.jms.Message;
import javax.jms.MessageConsumer;
import javax.jms.Session;
import javax.jms.TextMessage;

/**
 * Takes the text messages of one destination into one channel of the engine through an input bridge, on a thread of
 * its own. A best-effort receiver acknowledges each message to the broker as it takes it. A reliable one uses a
 * transacted session: it first records each batch in the reliable receive database (one transaction, durable before
 * the engine sees the batch), and commits the session (the broker forgets the messages) only once the engine has
 * acknowledged them, that is once they are in the engine's store; then it forgets the rows of the messages that
 * session had taken. After a restart the broker hands the uncommitted ones again, over as many batches and sessions
 * as it likes, and those the engine had already taken are recognised by their message id and not passed twice.
 *
 * <p>When the broker connection breaks (a plain tcp: URL does when the broker's process ends) the receiver connects
 * again, waiting between attempts from {@value #FIRST_PAUSE_MILLIS} ms, doubled after each failure up to
 * {@value #LAST_PAUSE_MILLIS} ms, and each failed attempt is logged at WARN. The new session takes whatever the broker
 * holds for the destination; what the dead session had already taken is passed on first, and a reliable receiver does
 * not pass a message again that the broker hands once more.
 */
final class JmsReceiver implements Runnable {
    private static final Logger LOG = LogManager.getLogger("veloq.jms");
    private static final long POLL_MILLIS = 100;
    private static final int MAX_BATCH = 1000;
    static final long FIRST_PAUSE_MILLIS = 100;
    static final long LAST_PAUSE_MILLIS = 5000;
    // How long a stop waits for the thread to end (a broker that does not answer a commit holds it).
    static final long STOP_WAIT_MILLIS = 5000;

    private final String name;
    private final String channel;
    private final String destination;
    private final boolean reliable;
    private final ZavuvivivuInputBridgeJNI bridge;
    private final BrokerConnection broker;
    private final ReceivedMessages received;
    private final AtomicLong acknowledged = new AtomicLong();
    private final Thread thread;
    private volatile boolean running = true;
    // Wakes a pause between connection attempts when the receiver stops.
    private final Object pause = new Object();
    private long nextSequenceNumber;
    // Passed to the engine, and taken from the broker to be passed (a redelivery already passed aside), in this run.
    private volatile long taken;
    private volatile long takenFromBroker;
    // Of the current session, on the receiver's thread: the batch's texts, the rows to record before it is passed,
    // and the ids of the recorded messages taken since the session's last commit.
    private final List<String> batch = new ArrayList<>();
    private final List<ReceivedMessages.Received> unrecorded = new ArrayList<>();
    private final List<String> uncommittedIds = new ArrayList<>();

    JmsReceiver(InputBridgeInfo info, boolean reliable, BrokerConnection broker, ReceivedMessages received) {
        Properties entries = JmsConfiguration.parse(info.getConfiguration());
        this.name = info.getName();
        this.channel = entries.getProperty("channel", "");
        this.destination = entries.getProperty("destination", name);
        this.reliable = reliable;
        this.bridge = (ZavuvivivuInputBridgeJNI) info.getBridge();
        this.broker = broker;
        this.received = received;
        this.nextSequenceNumber = info.getNextSequenceNumber();
        acknowledged.set(nextSequenceNumber - 1);
        if (reliable) {
            received.resume(name, nextSequenceNumber);
        }
        bridge.setAcknowledgementListener(this::acknowledge);
        thread = new Thread(this, "JMS receiver " + name);
        thread.setDaemon(true);
    }

    void start() {
        thread.start();
    }

    /** Ends the receiving: {@link #beginStop}, then {@link #awaitStop} for at most STOP_WAIT_MILLIS. */
    void stop() {
        beginStop();
        awaitStop(System.nanoTime() + STOP_WAIT_MILLIS * 1_000_000L);
    }

    /** Tells the thread to end after its current step, without waiting for it. */
    void beginStop() {
        running = false;
        synchronized (pause) {
            pause.notifyAll();
        }
    }

    /** Waits for the thread to end until deadline (as System.nanoTime) at the latest. */
    void awaitStop(long deadline) {
        long left = (deadline - System.nanoTime()) / 1_000_000L;
        try {
            if (left > 0) {
                thread.join(left);
            }
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
        }
    }

    long getTaken() {
        return taken;
    }

    /** What the receiver had taken from the broker and not passed to the engine (a batch on its way, or cut). */
    long getNotPassed() {
        long passed = taken;
        return takenFromBroker - passed;
    }

    String getName() {
        return name;
    }

    boolean isReliable() {
        return reliable;
    }

    private void acknowledge(long sequenceNumber) {
        acknowledged.accumulateAndGet(sequenceNumber, Math::max);
    }

    @Override
    public void run() {
        Connection connection = broker.current();
        Connection lost = null;
        long pauseMillis = FIRST_PAUSE_MILLIS;
        while (running) {
            try {
                if (connection == null) {
                    connection = broker.renew(lost);
                    LOG.info("JMS receiver " + name + " connected again to " + broker.url());
                    pauseMillis = FIRST_PAUSE_MILLIS;
                }
                receiveOver(connection);
            } catch (JMSException e) {
                if (!running) {
                    return;
                }
                LOG.warn("JMS receiver " + name + " has no connection to " + broker.url() + " (" + e
                        + "); connecting again in " + pauseMillis + " ms");
                if (connection != null) {
                    lost = connection;
                    connection = null;
                }
                waitFor(pauseMillis);
                pauseMillis = Math.min(pauseMillis * 2, LAST_PAUSE_MILLIS);
            } catch (RuntimeException e) {
                if (running) {
                    LOG.error("JMS receiver " + name + " stopped: " + e, e);
                }
                return;
            }
        }
    }

    // Receives over one session of connection until the receiver stops; throws when the session breaks, once what it
    // had taken has been passed to the engine.
    private void receiveOver(Connection connection) throws JMSException {
        Session session = connection.createSession(reliable, reliable ? Session.SESSION_TRANSACTED
                : Session.AUTO_ACKNOWLEDGE);
        MessageConsumer consumer = session.createConsumer(Destinations.resolve(session, destination));
        // What a broken session had taken and not committed, the broker hands again to this one.
        uncommittedIds.clear();
        long uncommitted = 0;
        while (running) {
            try {
                // What the broker has ready goes to the engine as one batch. The size and the stop are tested
                // before the next message is asked for: a message the session has handed over is acknowledged (or
                // part of the transaction), so one taken and not added would be lost, and one taken once the stop
                // has begun may never reach the engine, where the broker would have kept it.
                Message message = consumer.receive(POLL_MILLIS);
                while (message != null) {
                    if (take(message)) {
                        ++uncommitted;
                    }
                    message = running && batch.size() < MAX_BATCH ? consumer.receiveNoWait() : null;
                }
            } catch (JMSException e) {
                // A best-effort session acknowledged them as it took them: the broker holds them no longer.
                pass();
                throw e;
            }
            pass();
            if (reliable && uncommitted > 0 && acknowledged.get() >= nextSequenceNumber - 1) {
                session.commit();
                // Only what this session committed: the broker may still hand again what an earlier run took.
                received.forget(name, uncommittedIds);
                uncommittedIds.clear();
                uncommitted = 0;
            }
        }
        session.close();
    }

    private void waitFor(long millis) {
        synchronized (pause) {
            if (!running) {
                return;
            }
            try {
                pause.wait(millis);
            } catch (InterruptedException e) {
                Thread.currentThread().interrupt();
                running = false;
            }
        }
    }

    private void pass() {
        if (batch.isEmpty()) {
            return;
        }
        received.record(name, unrecorded);
        unrecorded.clear();
        String[] events = batch.toArray(new String[0]);
        String[] channels = new String[events.length];
        Arrays.fill(channels, channel);
        bridge.handleEvents(events, channels, nextSequenceNumber);
        nextSequenceNumber += events.length;
        taken += events.length;
        batch.clear();
    }

    // Adds one message's text to the batch; whether the session must commit it.
    private boolean take(Message message) throws JMSException {
        String text = message instanceof TextMessage ? ((TextMessage) message).getText() : null;
        if (text == null) {
            LOG.warn("JMS receiver " + name + " ignores a message without text: " + message.getJMSMessageID());
            return reliable;
        }
        if (reliable) {
            String messageId = message.getJMSMessageID();
            uncommittedIds.add(messageId);
            // Passed in an earlier run (and kept by the engine's store), or over an earlier session of this one.
            if (received.alreadyTaken(name, messageId)) {
                return true;
            }
            unrecorded.add(new ReceivedMessages.Received(nextSequenceNumber + batch.size(), text, messageId,
                    message.getJMSTimestamp()));
        }
        batch.add(text);
        ++takenFromBroker;
        return true;
    }
}
