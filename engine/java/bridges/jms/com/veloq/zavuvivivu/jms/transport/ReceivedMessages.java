package com.veloq.zavuvivivu.jms.transport;

import com.veloq.zavuvivivu.jms.jni.ReliableReceiveDatabaseJNI;
import com.veloq.zavuvivivu.jms.runtime.interfaces.db.ReceivedEventInfo;
import java.io.File;
import java.util.Collection;
import java.util.HashMap;
import java.util.Iterator;
import java.util.List;
import java.util.Map;

/**
 * What reliable receivers have passed to the engine and not yet committed to their broker, kept in the reliable
 * receive database beside the engine's store. Each row holds the receiver's name (bridgeId), the JMS message id
 * (uniqueId) and the sequence number the engine got it under (domainId). A receiver records a batch in one
 * transaction before the engine sees it, and forgets a row once its session has committed that row's message: the
 * broker will not hand it again. After a restart a row numbered below the engine's next number stands for a message
 * the engine holds, whichever session of whichever run the broker hands it in. Without persistence there is no file
 * and nothing is kept.
 *
 * <p>Once closed, the natives' database is gone: recording, forgetting or resuming throws IllegalStateException (a
 * receiver that outlived its stop's wait must not reach the freed database), and a second close does nothing.
 *
 * <p>Thread safety: all operations are synchronized; receivers call it from their own threads.
 */
final class ReceivedMessages {
    public static final String FILE_NAME = "jms-received.db";

    /** One message of a batch, as a receiver records it before passing it under its sequence number. */
    static final class Received {
        final long sequenceNumber;
        final String text;
        final String messageId;
        final long timestamp;

        Received(long sequenceNumber, String text, String messageId, long timestamp) {
            this.sequenceNumber = sequenceNumber;
            this.text = text;
            this.messageId = messageId;
            this.timestamp = timestamp;
        }
    }

    private static final class Row {
        final long ordinal;
        final long sequenceNumber;

        Row(long ordinal, long sequenceNumber) {
            this.ordinal = ordinal;
            this.sequenceNumber = sequenceNumber;
        }
    }

    private final long handle;
    // Set by close: the natives freed what handle names.
    private boolean closed;
    // Each receiver's rows by message id.
    private final Map<String, Map<String, Row>> rows = new HashMap<>();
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
            messages.rowsOf(info.bridgeId).put(info.uniqueId, new Row(info.ordinal, Long.parseLong(info.domainId)));
        }
        return messages;
    }

    /**
     * The receiver starts on an engine that holds what it was passed under numbers below nextSequenceNumber. The
     * rows of higher numbers are of messages that the engine lost with its last run: the broker hands them again and
     * they are passed again, so those rows go.
     */
    synchronized void resume(String receiver, long nextSequenceNumber) {
        requireOpen();
        long[] lost = new long[rowsOf(receiver).size()];
        int count = 0;
        for (Iterator<Row> it = rowsOf(receiver).values().iterator(); it.hasNext(); ) {
            Row row = it.next();
            if (row.sequenceNumber >= nextSequenceNumber) {
                lost[count++] = row.ordinal;
                it.remove();
            }
        }
        remove(lost, count);
    }

    /** Whether the engine already holds the message: it has a row (see {@link #resume}). */
    synchronized boolean alreadyTaken(String receiver, String messageId) {
        return rowsOf(receiver).containsKey(messageId);
    }

    /** Records a batch in one transaction, made durable before this returns (and so before the engine sees it). */
    synchronized void record(String receiver, List<Received> batch) {
        requireOpen();
        if (handle == 0 || batch.isEmpty()) {
            return;
        }
        Map<String, Row> mine = rowsOf(receiver);
        for (Received message : batch) {
            long ordinal = ++lastOrdinal;
            ReliableReceiveDatabaseJNI.add(handle, ordinal, message.text, receiver, message.messageId,
                    Long.toString(message.sequenceNumber), "JMS", message.timestamp);
            mine.put(message.messageId, new Row(ordinal, message.sequenceNumber));
        }
        ReliableReceiveDatabaseJNI.commit(handle);
    }

    /** The receiver's session committed these messages: the broker will not hand them again. */
    synchronized void forget(String receiver, Collection<String> messageIds) {
        requireOpen();
        Map<String, Row> mine = rowsOf(receiver);
        long[] gone = new long[messageIds.size()];
        int count = 0;
        for (String messageId : messageIds) {
            Row row = mine.remove(messageId);
            if (row != null) {
                gone[count++] = row.ordinal;
            }
        }
        remove(gone, count);
    }

    /** Closes the file; later calls but close throw (see the class). */
    synchronized void close() {
        if (closed) {
            return;
        }
        closed = true;
        if (handle != 0) {
            ReliableReceiveDatabaseJNI.close(handle);
        }
    }

    private void requireOpen() {
        if (closed) {
            throw new IllegalStateException("the JMS reliable receive database is closed: the transports have stopped");
        }
    }

    private Map<String, Row> rowsOf(String receiver) {
        return rows.computeIfAbsent(receiver, k -> new HashMap<>());
    }

    // Removes the rows of the first count ordinals in one transaction; the natives skip the zeros after them.
    private void remove(long[] ordinals, int count) {
        if (handle == 0 || count == 0) {
            return;
        }
        ReliableReceiveDatabaseJNI.remove(handle, ordinals);
        ReliableReceiveDatabaseJNI.commit(handle);
    }
}
