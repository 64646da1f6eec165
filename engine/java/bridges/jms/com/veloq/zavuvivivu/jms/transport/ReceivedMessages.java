package com.veloq.zavuvivivu.jms.transport;

import com.veloq.zavuvivivu.jms.jni.ReliableReceiveDatabaseJNI;
import com.veloq.zavuvivivu.jms.runtime.interfaces.db.ReceivedEventInfo;
import java.io.File;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.List;
import java.util.Map;

/**
 * What reliable receivers have passed to the engine and not yet committed to their broker, kept in the reliable
 * receive database beside the engine's store. Each row holds the receiver's name (bridgeId), the JMS message id
 * (uniqueId) and the sequence number the engine got it under (domainId); rows are removed once the receiver has
 * committed its session. Without persistence there is no file and nothing is kept.
 *
 * <p>Thread safety: all operations are synchronized; receivers call it from their own threads.
 */
final class ReceivedMessages {
    public static final String FILE_NAME = "jms-received.db";

    private static final class Row {
        final long ordinal;
        final long sequenceNumber;
        final String messageId;

        Row(long ordinal, long sequenceNumber, String messageId) {
            this.ordinal = ordinal;
            this.sequenceNumber = sequenceNumber;
            this.messageId = messageId;
        }
    }

    private final long handle;
    private final Map<String, List<Row>> rows = new HashMap<>();
    private long lastOrdinal;

    private ReceivedMessages(long handle) {
        this.handle = handle;
    }

    /** No file: nothing recorded. */
    static ReceivedMessages none() {
        return new ReceivedMessages(0);
    }

    /** Opens (or makes) the file in the store's folder for this engine, reading back what it holds. */
    static ReceivedMessages open(String storeLocation, String instance, boolean clear) {
        File store = new File(storeLocation);
        File file = store.isDirectory() ? new File(store, FILE_NAME) : new File(storeLocation + "." + FILE_NAME);
        ReceivedMessages messages =
                new ReceivedMessages(ReliableReceiveDatabaseJNI.initializeInstance(file.getPath(), instance, clear));
        ReceivedEventInfo info = new ReceivedEventInfo();
        while (ReliableReceiveDatabaseJNI.recoverReceivedEvent(messages.handle, info)) {
            messages.lastOrdinal = Math.max(messages.lastOrdinal, info.ordinal);
            messages.rows.computeIfAbsent(info.bridgeId, k -> new ArrayList<>())
                    .add(new Row(info.ordinal, Long.parseLong(info.domainId), info.uniqueId));
        }
        return messages;
    }

    /** Whether the engine already holds the message: recorded under a number below the receiver's next one. */
    synchronized boolean alreadyTaken(String receiver, String messageId, long nextSequenceNumber) {
        for (Row row : rows.getOrDefault(receiver, List.of())) {
            if (row.messageId.equals(messageId)) {
                return row.sequenceNumber < nextSequenceNumber;
            }
        }
        return false;
    }

    synchronized void record(String receiver, long sequenceNumber, String text, String messageId, long timestamp) {
        if (handle == 0) {
            return;
        }
        long ordinal = ++lastOrdinal;
        ReliableReceiveDatabaseJNI.add(handle, ordinal, text, receiver, messageId, Long.toString(sequenceNumber),
                "JMS", timestamp);
        ReliableReceiveDatabaseJNI.commit(handle);
        rows.computeIfAbsent(receiver, k -> new ArrayList<>()).add(new Row(ordinal, sequenceNumber, messageId));
    }

    /** The receiver committed its session: its rows are no longer needed. */
    synchronized void forgetAll(String receiver) {
        List<Row> gone = rows.remove(receiver);
        if (handle == 0 || gone == null || gone.isEmpty()) {
            return;
        }
        long[] ordinals = new long[gone.size()];
        for (int i = 0; i < ordinals.length; ++i) {
            ordinals[i] = gone.get(i).ordinal;
        }
        ReliableReceiveDatabaseJNI.remove(handle, ordinals);
        ReliableReceiveDatabaseJNI.commit(handle);
    }

    synchronized void close() {
        if (handle != 0) {
            ReliableReceiveDatabaseJNI.close(handle);
        }
    }
}
