package com.veloq.zavuvivivu.generictransport.jni;

import com.veloq.exceptions.InvalidConfigurationException;
import com.veloq.zavuvivivu.generictransport.EventReceiver;
import com.veloq.zavuvivivu.generictransport.InputBridgeInfo;
import com.veloq.zavuvivivu.generictransport.OutputBridgeInfo;
import com.veloq.zavuvivivu.jms.transport.JmsTransports;

/**
 * The Java half of the engine's transport controller. The engine makes it once its GUID is known, with the bridges
 * it recovered; it then announces each bridge as it becomes active and forwards the application's notices, control
 * events, the end of recovery and shutdown. The transports themselves are the JMS receivers and senders of the
 * configuration folder ({@link JmsTransports}).
 */
public final class GenericTransportController {
    private final JmsTransports transports;

    public GenericTransportController(ClassLoader loader, String guid, InputBridgeInfo[] inputBridges,
            OutputBridgeInfo[] outputBridges, boolean persistenceEnabled, String storeLocation, String configLocation,
            boolean clearStore, boolean unused) throws InvalidConfigurationException {
        transports = new JmsTransports(BridgeManagerJNI.getInstance(), guid, inputBridges, outputBridges,
                persistenceEnabled, storeLocation, configLocation, clearStore);
    }

    /** The channels a sender's configuration text names. */
    public static String[] getChannelName(String configuration) {
        return JmsTransports.channelsOf(configuration);
    }

    /** The server shuts down before its start is over: the making of a controller no longer waits for a broker. */
    public static void abandonStart() {
        JmsTransports.abandonStart();
    }

    public void onInputBridgeCreated(InputBridgeInfo info) {
        transports.inputBridgeCreated(info);
    }

    public EventReceiver onOutputBridgeCreated(OutputBridgeInfo info) {
        return transports.outputBridgeCreated(info);
    }

    public void onDestroyInputBridgePending(String name) {
        transports.destroyPending(name, false);
    }

    public void onDestroyOutputBridgePending(String name) {
        transports.destroyPending(name, true);
    }

    /** The identifier of the output bridge of that name (its name); null when there is none. */
    public String getBridgeId(String name) {
        return transports.hasSender(name) ? name : null;
    }

    public void logStatus() {
        transports.logStatus();
    }

    public void onApplicationInitialized() {
        transports.applicationInitialized();
    }

    public void onRecoveryComplete() {
        transports.applicationInitialized();
    }

    public void processControlEvent(String text) {
        transports.controlEvent(text);
    }

    /** The server's stop begins, leftMillis before its time-out (negative: none): the bridges take nothing new. */
    public void beginStop(long leftMillis) {
        transports.beginStop(leftMillis);
    }

    /** The bridges end, within what is left of the stop's time-out (leftMillis; negative: none). */
    public boolean shutdown(long leftMillis) {
        return transports.shutdown(leftMillis);
    }
}
