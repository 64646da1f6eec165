package com.veloq.zavuvivivu.jtransport.test;

import com.veloq.zavuvivivu.generictransport.EventAcknowledgmentListener;
import com.veloq.zavuvivivu.generictransport.EventReceiver;
import com.veloq.zavuvivivu.generictransport.InputBridgeInfo;
import com.veloq.zavuvivivu.generictransport.OutputBridgeInfo;
import com.veloq.zavuvivivu.generictransport.jni.ZavuvivivuInputBridgeJNI;
import java.util.ArrayList;
import java.util.List;

/**
 * Stands in for the Java transport controller in the bridges' tests: records every announcement as a line and hands
 * each output bridge the receiver its test asks for.
 */
public final class TestController {
    /** "counting", "acknowledging" or "stopped". */
    public static volatile String receiverKind = "counting";
    public static volatile String[] channels = new String[0];
    private static final List<String> announcements = new ArrayList<>();
    private static final List<Long> inputAcknowledgements = new ArrayList<>();
    private static volatile RecordingReceiver lastReceiver;

    public static String[] getChannelName(String configuration) {
        return channels;
    }

    public void onInputBridgeCreated(InputBridgeInfo info) {
        record("input created " + info.getName() + " next " + info.getNextSequenceNumber() + " deletePending "
                + info.isDeletePending());
        if (info.getBridge() instanceof ZavuvivivuInputBridgeJNI bridge) {
            bridge.setAcknowledgementListener(sequence -> {
                synchronized (inputAcknowledgements) {
                    inputAcknowledgements.add(sequence);
                }
            });
        }
    }

    public EventReceiver onOutputBridgeCreated(OutputBridgeInfo info) {
        record("output created " + info.getName() + " next " + info.getNextSequenceNumber() + " deletePending "
                + info.isDeletePending());
        EventAcknowledgmentListener listener = info.getListener();
        RecordingReceiver receiver = switch (receiverKind) {
            case "acknowledging" -> new RecordingReceiver(listener, true, false);
            case "stopped" -> new RecordingReceiver(listener, false, true);
            default -> new RecordingReceiver(listener, false, false);
        };
        lastReceiver = receiver;
        return receiver;
    }

    public void onDestroyInputBridgePending(String name) {
        record("input destroy pending " + name);
    }

    public void onDestroyOutputBridgePending(String name) {
        record("output destroy pending " + name);
    }

    private static void record(String line) {
        synchronized (announcements) {
            announcements.add(line);
        }
    }

    /** The announcements so far, one per line, then forgotten. */
    public static String takeAnnouncements() {
        synchronized (announcements) {
            String text = String.join("\n", announcements);
            announcements.clear();
            return text;
        }
    }

    /** The input acknowledgements so far, comma-separated, then forgotten. */
    public static String takeInputAcknowledgements() {
        synchronized (inputAcknowledgements) {
            StringBuilder text = new StringBuilder();
            for (Long sequence : inputAcknowledgements) {
                text.append(text.length() == 0 ? "" : ",").append(sequence);
            }
            inputAcknowledgements.clear();
            return text.toString();
        }
    }

    public static RecordingReceiver lastReceiver() {
        return lastReceiver;
    }
}
