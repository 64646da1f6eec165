package com.veloq.zavuvivivu.jms.transport;

import com.veloq.zavuvivivu.generictransport.EventReceiver;
import com.veloq.zavuvivivu.generictransport.OutputBridgeInfo;
import java.util.Properties;
import java.util.concurrent.Executors;
import java.util.concurrent.ScheduledExecutorService;
import java.util.concurrent.ScheduledFuture;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.locks.ReentrantLock;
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
 *
 * <p>A stop ({@link #stop}) lets the batch under way finish before the session closes, so that a clean stop of the
 * server ends no send half-way; the engine's queue thread, calling again, is told to end by an
 * InterruptedException. What the sender had not acknowledged stays with the engine (a reliable sender's store sends
 * it again after the restart).
 *
 * <p>A message the broker has not taken after a second (a broker that stalls) is logged at WARN, and again every 10 s
 * while it waits, the first of a session as any other (its wait for the broker to open the session counts); a send
 * the stop has cut is no longer reported.
 *
 * <p>Thread safety: handleEvents runs on the engine's queue thread of the bridge; stop on any other thread.
 */
final class JmsSender implements EventReceiver {
    private static final Logger LOG = LogManager.getLogger("veloq.jms");
    // How long a stop waits for the batch under way: a broker that takes longer has its session closed under it.
    static final long STOP_WAIT_SECONDS = 10;
    // When a send that waits for the broker is first reported, and how often after that.
    private static final long WAIT_REPORT_FIRST_SECONDS = 1;
    private static final long WAIT_REPORT_SECONDS = 10;
    // Looks at the sends under way of every sender, once a second, while a batch is sent.
    private static final ScheduledExecutorService WAIT_REPORTER = Executors.newSingleThreadScheduledExecutor(r -> {
        Thread thread = new Thread(r, "JMS send wait reporter");
        thread.setDaemon(true);
        return thread;
    });

    private final OutputBridgeInfo info;
    private final String destination;
    private final boolean reliable;
    private final BrokerConnection broker;
    // Held for a whole batch: a stop waits for it.
    private final ReentrantLock sending = new ReentrantLock();
    private volatile boolean stopped;
    // The stop gave up waiting for the batch under way and closed the session under it.
    private volatile boolean cut;
    // sent when the stop began: what it sends after that is the batch that was under way.
    private volatile long sentAtStop = -1;
    // Used and changed only by the thread that holds sending.
    private Connection connection;
    private volatile Session session;
    private MessageProducer producer;
    private volatile long sent;
    // When the send of the message under way began (as System.nanoTime), 0 between sends: written by the thread that
    // holds sending. The send last reported, and after how many seconds: the reporter's own.
    private volatile long sendBegan;
    private long reportedBegan;
    private long reportedSeconds;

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
    public void handleEvents(String[] events, long firstSequenceNumber) throws InterruptedException {
        sending.lockInterruptibly();
        try {
            if (stopped) {
                throw new InterruptedException("JMS sender " + info.getName() + " is stopped");
            }
            ScheduledFuture<?> report = WAIT_REPORTER.scheduleWithFixedDelay(this::reportWait, 1, 1, TimeUnit.SECONDS);
            try {
                send(events);
            } finally {
                report.cancel(false);
            }
            sent += events.length;
            info.getListener().acknowledgeEvents(firstSequenceNumber + events.length - 1);
        } catch (JMSException | RuntimeException e) {
            // A stop that found the broker too slow closed the session under the send.
            if (stopped) {
                throw new InterruptedException("JMS sender " + info.getName() + " stopped while sending: " + e);
            }
            throw e instanceof RuntimeException ? (RuntimeException) e
                    : new IllegalStateException("JMS sender " + info.getName() + " cannot send: " + e, e);
        } finally {
            sending.unlock();
        }
    }

    private void send(String[] events) throws JMSException {
        int done = 0;
        for (boolean renewed = false; done < events.length; renewed = true) {
            try {
                for (; done < events.length; ++done) {
                    sendBegan = System.nanoTime();
                    try {
                        // The first message of a session waits for the broker to take the session and its producer
                        // too: a broker that stalls before it is waited for there.
                        if (producer == null) {
                            open();
                        }
                        producer.send(session.createTextMessage(events[done]));
                    } finally {
                        sendBegan = 0;
                    }
                }
            } catch (JMSException e) {
                producer = null;
                closeSession();
                if (renewed || stopped) {
                    throw e;
                }
                LOG.warn("JMS sender " + info.getName() + " has no connection to " + broker.url() + " (" + e
                        + "); connecting again");
                connection = broker.renew(connection);
            }
        }
    }

    // Runs on the reporter's thread alone.
    private void reportWait() {
        // A send the stop has cut is no longer waited for: what is left of it ends with the connection.
        if (cut) {
            return;
        }
        long began = sendBegan;
        long waited = began == 0 ? 0 : TimeUnit.NANOSECONDS.toSeconds(System.nanoTime() - began);
        if (waited < WAIT_REPORT_FIRST_SECONDS) {
            return;
        }
        if (began != reportedBegan) {
            reportedBegan = began;
            reportedSeconds = 0;
        }
        if (reportedSeconds == 0 || waited >= reportedSeconds + WAIT_REPORT_SECONDS) {
            LOG.warn("JMS sender " + info.getName() + " is waiting for the broker at "
                    + BrokerConnection.addressOf(broker.url()) + " to take a message (" + waited + " s so far)");
            reportedSeconds = waited;
        }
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

    /** How many the sender handed to the broker after its stop began (the batch under way then); 0 before. */
    long getSentSinceStop() {
        long at = sentAtStop;
        return at < 0 ? 0 : sent - at;
    }

    /**
     * Ends the sending: {@link #beginStop}, then {@link #finishStop} waiting up to STOP_WAIT_SECONDS for the batch
     * under way.
     */
    void stop() {
        long began = System.nanoTime();
        beginStop();
        finishStop(began, began + TimeUnit.SECONDS.toNanos(STOP_WAIT_SECONDS));
    }

    /** No batch begins from now on; one under way goes on. A second call changes nothing. */
    void beginStop() {
        if (!stopped) {
            sentAtStop = sent;
            stopped = true;
        }
    }

    /**
     * Waits until deadline (as System.nanoTime) at the latest for the batch under way, then closes the session;
     * began is when the stop began, which a cut send's WARN counts from. Later batches end their thread.
     */
    void finishStop(long began, long deadline) {
        boolean idle = false;
        try {
            idle = sending.tryLock(Math.max(0, deadline - System.nanoTime()), TimeUnit.NANOSECONDS);
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
        }
        try {
            if (!idle) {
                cut = true;
                LOG.warn("JMS sender " + info.getName() + " is still sending after "
                        + TimeUnit.NANOSECONDS.toSeconds(System.nanoTime() - began + 500_000_000L)
                        + " s: its session is closed under the send");
            }
            closeSession();
        } finally {
            if (idle) {
                sending.unlock();
            }
        }
    }

    private void closeSession() {
        Session open = session;
        try {
            if (open != null) {
                open.close();
            }
        } catch (JMSException e) {
            // The connection is closing too.
        }
        if (sending.isHeldByCurrentThread()) {
            session = null;
        }
    }
}
