package com.veloq.zavuvivivu.jms.transport;

import com.veloq.exceptions.InvalidConfigurationException;
import com.veloq.zavuvivivu.generictransport.BridgeInfo;
import com.veloq.zavuvivivu.generictransport.EventReceiver;
import com.veloq.zavuvivivu.generictransport.InputBridgeInfo;
import com.veloq.zavuvivivu.generictransport.OutputBridgeInfo;
import com.veloq.zavuvivivu.generictransport.jni.BridgeManagerJNI;
import java.util.Map;
import java.util.concurrent.ConcurrentHashMap;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.TimeUnit;
import org.apache.logging.log4j.LogManager;
import org.apache.logging.log4j.Logger;
import javax.jms.JMSException;

/**
 * The JMS receivers and senders of one configuration folder, with one connection per broker, which they renew when
 * it breaks. At start every configured receiver and sender that the engine did not recover is asked of the engine as
 * a bridge, and every recovered bridge the configuration no longer names is destroyed. A sender works once the engine
 * announces its bridge. A receiver takes nothing from its broker before the application is initialised (the engine
 * passes on the application's notice, or, after a restart whose store holds it, the end of recovery): what it took
 * before would reach channels that no monitor listens to yet, or name event types not yet injected, and be lost.
 *
 * <p>Thread safety: announcements arrive on engine threads; the maps are concurrent, a receiver is added and started
 * under this object's lock, and destruction requests are passed to the engine from a thread of their own (the engine
 * announces a pending destruction while it holds its bridge lock).
 */
public final class JmsTransports {
    private static final Logger LOG = LogManager.getLogger("veloq.jms");

    private final BridgeManagerJNI manager;
    private final JmsConfiguration configuration;
    private final Map<String, BrokerConnection> connections = new ConcurrentHashMap<>();
    private final ReceivedMessages received;
    private final Map<String, JmsReceiver> receivers = new ConcurrentHashMap<>();
    private final Map<String, JmsSender> senders = new ConcurrentHashMap<>();
    // Set once by the application's notice; under this object's lock, which also orders the receivers' starts.
    private boolean applicationInitialized;
    // What the end of a stop keeps of its time-out for the server's steps after the transports' own.
    static final long STOP_RESERVE_MILLIS = 2000;
    // Whether the stop began, when, and when its waits must end (as System.nanoTime), under stopLock.
    private final Object stopLock = new Object();
    private boolean stopBegun;
    private long stopBegan;
    private long stopEnd;
    private final ExecutorService destroyer = Executors.newSingleThreadExecutor(r -> {
        Thread thread = new Thread(r, "JMS bridge destroyer");
        thread.setDaemon(true);
        return thread;
    });

    public JmsTransports(BridgeManagerJNI manager, String guid, InputBridgeInfo[] inputBridges,
            OutputBridgeInfo[] outputBridges, boolean persistenceEnabled, String storeLocation, String configLocation,
            boolean clearStore) throws InvalidConfigurationException {
        this.manager = manager;
        this.configuration = JmsConfiguration.load(configLocation);
        try {
            connect(configuration.getBrokerUrl());
            for (JmsConfiguration.Endpoint endpoint : configuration.getReceivers().values()) {
                connect(endpoint.url);
            }
            for (JmsConfiguration.Endpoint endpoint : configuration.getSenders().values()) {
                connect(endpoint.url);
            }
        } catch (InvalidConfigurationException e) {
            closeConnections(BrokerConnection.NO_DEADLINE);
            throw e;
        }
        LOG.info("JMS transports of engine " + guid + " over " + configuration.getBrokerUrl());
        received = persistenceEnabled && storeLocation != null
                ? ReceivedMessages.open(storeLocation, guid, clearStore) : ReceivedMessages.none();
        try {
            reconcile(inputBridges, configuration.getReceivers(), false);
            reconcile(outputBridges, configuration.getSenders(), true);
        } catch (IllegalArgumentException e) {
            shutdown(-1);
            throw new InvalidConfigurationException(e.getMessage(), e);
        }
    }

    // Closes every connection, none waiting past deadline (BrokerConnection.close).
    private void closeConnections(long deadline) {
        for (BrokerConnection connection : connections.values()) {
            try {
                connection.close(deadline);
            } catch (JMSException e) {
                LOG.warn("JMS transports: closing a broker connection: " + e);
            }
        }
        connections.clear();
    }

    private void connect(String url) throws InvalidConfigurationException {
        if (connections.containsKey(url)) {
            return;
        }
        try {
            connections.put(url, BrokerConnection.open(url));
        } catch (JMSException e) {
            throw new InvalidConfigurationException("Cannot connect to the JMS broker " + url + ": " + e.getMessage(), e);
        }
    }

    // The connection of a configured endpoint; the main broker's for a bridge the configuration no longer names.
    private BrokerConnection connectionOf(JmsConfiguration.Endpoint endpoint) {
        return connections.get(endpoint != null ? endpoint.url : configuration.getBrokerUrl());
    }

    public static String[] channelsOf(String configuration) {
        return JmsConfiguration.channelsOf(configuration);
    }

    private void reconcile(BridgeInfo[] recovered, Map<String, JmsConfiguration.Endpoint> wanted, boolean output) {
        for (BridgeInfo bridge : recovered) {
            if (!wanted.containsKey(bridge.getName()) && !bridge.isDeletePending()) {
                boolean scheduled = output ? manager.scheduleDestroyOutputBridge(bridge.getName())
                        : manager.scheduleDestroyInputBridge(bridge.getName());
                LOG.debug("JMS bridge " + bridge.getName() + " no longer configured, destroying: " + scheduled);
            }
        }
        for (JmsConfiguration.Endpoint endpoint : wanted.values()) {
            if (output) {
                manager.scheduleCreateOutputBridge(endpoint.name, endpoint.configuration, endpoint.reliable, true);
            } else {
                manager.scheduleCreateInputBridge(endpoint.name, endpoint.configuration, endpoint.reliable, true);
            }
        }
    }

    public void inputBridgeCreated(InputBridgeInfo info) {
        if (info.isDeletePending()) {
            return;
        }
        JmsConfiguration.Endpoint endpoint = configuration.getReceivers().get(info.getName());
        if (endpoint == null) {
            return;
        }
        JmsReceiver receiver = new JmsReceiver(info, endpoint.reliable, connectionOf(endpoint), received);
        synchronized (this) {
            if (receivers.putIfAbsent(info.getName(), receiver) == null && applicationInitialized) {
                receiver.start();
            }
        }
    }

    public EventReceiver outputBridgeCreated(OutputBridgeInfo info) {
        JmsConfiguration.Endpoint endpoint = configuration.getSenders().get(info.getName());
        JmsSender sender = new JmsSender(info, endpoint != null && endpoint.reliable, connectionOf(endpoint));
        senders.put(info.getName(), sender);
        return sender;
    }

    public boolean hasSender(String name) {
        return senders.containsKey(name);
    }

    public void destroyPending(String name, boolean output) {
        if (output) {
            JmsSender sender = senders.remove(name);
            if (sender != null) {
                sender.stop();
            }
        } else {
            JmsReceiver receiver = receivers.remove(name);
            if (receiver != null) {
                receiver.stop();
            }
        }
        destroyer.execute(() -> {
            if (output) {
                manager.destroyOutputBridge(name, "");
            } else {
                manager.destroyInputBridge(name, "");
            }
        });
    }

    public void logStatus() {
        StringBuilder line = new StringBuilder("JMS Status:");
        receivers.forEach((name, r) -> line.append(" receiver ").append(name).append(" taken=").append(r.getTaken()));
        senders.forEach((name, s) -> line.append(" sender ").append(name).append(" sent=").append(s.getSent()));
        synchronized (this) {
            if (!applicationInitialized && !receivers.isEmpty()) {
                line.append(" (receivers wait for onApplicationInitialized)");
            }
        }
        LOG.info(line.toString());
    }

    /** The application is initialised: every receiver starts, and each one announced later starts at once. */
    public synchronized void applicationInitialized() {
        if (applicationInitialized) {
            return;
        }
        applicationInitialized = true;
        int count = receivers.size();
        LOG.info("JMS transports: the application is initialised, " + count
                + (count == 1 ? " receiver starts" : " receivers start"));
        receivers.values().forEach(JmsReceiver::start);
    }

    public void controlEvent(String text) {
        LOG.info("JMS transports: control event " + text);
    }

    /** The server gives up its start: a connection that waits for its broker stops waiting and fails. */
    public static void abandonStart() {
        BrokerConnection.abandonWaits();
    }

    /**
     * The server's stop begins, leftMillis before its time-out ends (negative: it has none): no sender takes a new
     * batch and no receiver a new message from now on; the batches under way go on. The first call counts: the
     * waits of {@link #shutdown} run from it, and end STOP_RESERVE_MILLIS before the earliest time-out a call named.
     * Bridges announced later are stopped by shutdown.
     */
    public void beginStop(long leftMillis) {
        boolean first;
        synchronized (stopLock) {
            long now = System.nanoTime();
            first = !stopBegun;
            if (first) {
                stopBegun = true;
                stopBegan = now;
                stopEnd = BrokerConnection.NO_DEADLINE;
            }
            // A later call may know the time-out when the first did not (or know it better).
            if (leftMillis >= 0) {
                long end = now + TimeUnit.MILLISECONDS.toNanos(Math.max(0, leftMillis - STOP_RESERVE_MILLIS));
                stopEnd = stopEnd == BrokerConnection.NO_DEADLINE ? end : Math.min(stopEnd, end);
            }
        }
        receivers.values().forEach(JmsReceiver::beginStop);
        senders.values().forEach(JmsSender::beginStop);
        if (first) {
            LOG.info("JMS transports: the stop has begun: no sender or receiver takes a new message");
        }
    }

    // The earlier of a deadline that may be NO_DEADLINE and one that is not.
    private static long earlier(long deadline, long other) {
        return deadline == BrokerConnection.NO_DEADLINE || other - deadline < 0 ? other : deadline;
    }

    // A receiver's last line: what it passed, and what it had taken from the broker that never reached the engine
    // (its batch on the way when the stop's wait for it ended), which a best-effort receiver has lost.
    private static void logStopped(JmsReceiver receiver) {
        long notPassed = receiver.getNotPassed();
        String fate = notPassed == 0 ? "" : receiver.isReliable() ? ": the broker hands them again" : ": they are lost";
        LOG.info("JMS receiver " + receiver.getName() + " stopped: " + receiver.getTaken() + " taken in this run; "
                + notPassed + " more taken from the broker were on their way into the engine" + fate);
    }

    public boolean shutdown(long leftMillis) {
        // Every bridge is told at once and waited for against one deadline, from the stop's beginning: a broker that
        // stalls holds the stop for the longest wait (the sends under way), not for the waits of every bridge one
        // after the other, nor for the server's own steps before this one as well.
        beginStop(leftMillis);
        long began;
        long end;
        synchronized (stopLock) {
            began = stopBegan;
            end = stopEnd;
        }
        long sendsEnd = earlier(end, began + TimeUnit.SECONDS.toNanos(JmsSender.STOP_WAIT_SECONDS));
        senders.values().forEach(sender -> sender.finishStop(began, sendsEnd));
        senders.forEach((name, sender) -> LOG.info("JMS sender " + name + " stopped: " + sender.getSent()
                + " sent in this run, " + sender.getSentSinceStop() + " of them after the stop began"
                + (sender.getDropped() == 0 ? ""
                        : "; " + sender.getDropped() + " handed to the broker were never answered by it, and are dropped")));
        senders.clear();
        long receiversEnd = earlier(end, began + TimeUnit.MILLISECONDS.toNanos(JmsReceiver.STOP_WAIT_MILLIS));
        receivers.values().forEach(receiver -> receiver.awaitStop(receiversEnd));
        receivers.values().forEach(JmsTransports::logStopped);
        receivers.clear();
        destroyer.shutdown();
        try {
            destroyer.awaitTermination(Math.min(TimeUnit.SECONDS.toMillis(5), BrokerConnection.millisUntil(end)),
                    TimeUnit.MILLISECONDS);
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
        }
        closeConnections(end);
        received.close();
        return true;
    }
}
