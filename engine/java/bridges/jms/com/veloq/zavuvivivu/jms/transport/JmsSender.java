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
import org.apache.activemq.ActiveMQMessageProducer;
import org.apache.activemq.AsyncCallback;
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
 * <p>A best-effort sender's messages go without waiting for the broker (non-persistent messages are not confirmed
 * one by one); the last of each batch, or of the part of it sent over one connection, asks for the broker's answer,
 * which covers the messages before it on that connection. Only those the broker answered count as sent: a stop
 * waits for the answers of what it handed over within the batch's time, and counts what the broker never answered
 * (a broker that stalls, a connection that breaks) as dropped.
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
    // The stop gave up waiting for the batch under way and closed the session under it. Set, and its line written,
    // under reporting, which the reporter holds while it looks at it and writes its own: a wait is never reported
    // after the cut's line.
    private volatile boolean cut;
    private final Object reporting = new Object();
    // sent when the stop began: what it sends after that is the batch that was under way.
    private volatile long sentAtStop = -1;
    // Used and changed only by the thread that holds sending.
    private Connection connection;
    private volatile Session session;
    private MessageProducer producer;
    // The messages the broker has taken: a reliable sender's once its batch is sent (the broker confirms each), a
    // best-effort sender's once the broker answered a message sent after them. Under answers, as are the counts of a
    // best-effort sender's messages handed to the connection and of those it will never answer.
    private volatile long sent;
    private final Object answers = new Object();
    private long handed;
    private long unanswered;
    // The stop has counted what was still unanswered as dropped: answers that come later change nothing.
    private boolean settled;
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
            if (reliable) {
                sent += events.length;
            }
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
            // The first message of this connection's part of the batch.
            int first = done;
            try {
                for (; done < events.length; ++done) {
                    sendBegan = System.nanoTime();
                    try {
                        // The first message of a session waits for the broker to take the session and its producer
                        // too: a broker that stalls before it is waited for there.
                        if (producer == null) {
                            open();
                        }
                        if (reliable) {
                            producer.send(session.createTextMessage(events[done]));
                        } else {
                            sendBestEffort(events[done], done + 1 == events.length ? done + 1 - first : 0);
                        }
                    } finally {
                        sendBegan = 0;
                    }
                }
            } catch (JMSException e) {
                // What went over the broken connection before an answer could cover it may be lost.
                if (!reliable) {
                    answered(done - first, false);
                }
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

    // Sends a best-effort message, counted as handed to the broker; the last of a part of count messages (it among
    // them) asks for the broker's answer, which covers them all; count is 0 for the others.
    private void sendBestEffort(String event, int count) throws JMSException {
        synchronized (answers) {
            ++handed;
        }
        try {
            if (count == 0) {
                producer.send(session.createTextMessage(event));
                return;
            }
            ((ActiveMQMessageProducer) producer).send(session.createTextMessage(event), new AsyncCallback() {
                @Override
                public void onSuccess() {
                    answered(count, true);
                }

                @Override
                public void onException(JMSException e) {
                    answered(count, false);
                }
            });
        } catch (JMSException | RuntimeException e) {
            // Not handed: it is sent again, or the batch fails.
            synchronized (answers) {
                --handed;
            }
            throw e;
        }
    }

    // The broker's answer to a part of count messages (on the connection's thread), or its loss.
    private void answered(long count, boolean taken) {
        synchronized (answers) {
            if (settled) {
                return;
            }
            if (taken) {
                sent += count;
            } else {
                unanswered += count;
            }
            answers.notifyAll();
        }
    }

    // Waits until deadline (as System.nanoTime) at the latest for the broker's answers to what was handed to it,
    // then counts what it has not answered as dropped; how many that is.
    private long settleAnswers(long deadline) {
        synchronized (answers) {
            try {
                for (long left; handed - sent - unanswered > 0 && (left = deadline - System.nanoTime()) > 0;) {
                    TimeUnit.NANOSECONDS.timedWait(answers, left);
                }
            } catch (InterruptedException e) {
                Thread.currentThread().interrupt();
            }
            settled = true;
            unanswered = handed - sent;
            return unanswered;
        }
    }

    /** How many a best-effort sender handed to the broker that the broker never answered (dropped); 0 before. */
    long getDropped() {
        synchronized (answers) {
            return settled ? unanswered : 0;
        }
    }

    // Runs on the reporter's thread alone.
    private void reportWait() {
        synchronized (reporting) {
            reportUncutWait();
        }
    }

    private void reportUncutWait() {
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
     * Waits until deadline (as System.nanoTime) at the latest for the batch under way and, for a best-effort sender,
     * for the broker's answers to what it was handed, then closes the session; began is when the stop began, which a
     * cut send's WARN counts from. Later batches end their thread.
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
                synchronized (reporting) {
                    cut = true;
                    LOG.warn("JMS sender " + info.getName() + " is still sending after "
                            + TimeUnit.NANOSECONDS.toSeconds(System.nanoTime() - began + 500_000_000L)
                            + " s: its session is closed under the send");
                }
            }
            // A broker that has not answered may not take the session's close either.
            boolean answered = reliable || settleAnswers(idle ? deadline : System.nanoTime()) == 0;
            if (idle && answered) {
                closeSession();
            } else {
                closeSessionUnderTheSend();
            }
        } finally {
            if (idle) {
                sending.unlock();
            }
        }
    }

    // A send that the broker's stall holds in the connection's write (a best-effort sender's, whose messages go
    // without an answer), or messages the broker has not answered, hold what the session's close must write too:
    // the session closes on a thread of its own, and the connection's close, which stops its transport after its
    // time-out, ends both.
    private void closeSessionUnderTheSend() {
        Thread closing = new Thread(this::closeSession, "JMS close of sender " + info.getName());
        closing.setDaemon(true);
        closing.start();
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
