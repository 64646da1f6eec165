package com.veloq.zavuvivivu.jms.transport;

import java.util.ArrayList;
import java.util.List;

/**
 * Drives the reliable receivers' record of what they passed (ReceivedMessages, package-private) over its natives for a
 * test, in runs of an engine that end without a word as a killed one does, and tells what each step found taken.
 */
public final class ReceivedMessagesScenario {
    private ReceivedMessagesScenario() {}

    /**
     * A first run passes m1 to m5 under the numbers 1 to 5 (two batches), and another receiver passes its own m1; the
     * engine's store keeps 1 to 3. The second run starts there, and its session commits the broker's first
     * redelivery, m1, before the broker has handed the others again; a third run starts on what the second left.
     * The result: the messages of r1 found taken at each of those points, and whether r2's m1 stayed taken.
     */
    public static String restartsOn(String folder) {
        ReceivedMessages first = ReceivedMessages.open(folder, "engine", true);
        first.resume("r1", 1);
        first.record("r1", List.of(message(1, "m1"), message(2, "m2"), message(3, "m3")));
        first.record("r1", List.of(message(4, "m4"), message(5, "m5")));
        first.record("r2", List.of(message(1, "m1")));
        first.close();
        StringBuilder seen = new StringBuilder();
        ReceivedMessages second = ReceivedMessages.open(folder, "engine", false);
        second.resume("r1", 4);
        seen.append("restarted: ").append(taken(second));
        second.forget("r1", List.of("m1"));
        seen.append("; m1 committed: ").append(taken(second));
        second.close();
        ReceivedMessages third = ReceivedMessages.open(folder, "engine", false);
        third.resume("r1", 4);
        seen.append("; restarted again: ").append(taken(third));
        seen.append("; r2 m1 ").append(third.alreadyTaken("r2", "m1"));
        third.close();
        return seen.toString();
    }

    /**
     * A receiver that outlives its stop's wait records, forgets and resumes after the transports closed the file, which
     * is then closed again; a later run opens it. The result: what became of each late call, and what the later run
     * finds taken.
     */
    public static String lateCallsOn(String folder) {
        ReceivedMessages messages = ReceivedMessages.open(folder, "engine", true);
        messages.resume("r1", 1);
        messages.record("r1", List.of(message(1, "m1")));
        messages.close();
        StringBuilder seen = new StringBuilder();
        seen.append("record ").append(outcome(() -> messages.record("r1", List.of(message(2, "m2")))));
        seen.append("; forget ").append(outcome(() -> messages.forget("r1", List.of("m1"))));
        seen.append("; resume ").append(outcome(() -> messages.resume("r1", 1)));
        seen.append("; close again ").append(outcome(messages::close));
        ReceivedMessages later = ReceivedMessages.open(folder, "engine", false);
        later.resume("r1", 2);
        seen.append("; reopened: ").append(taken(later));
        later.close();
        return seen.toString();
    }

    private static String outcome(Runnable call) {
        try {
            call.run();
            return "done";
        } catch (IllegalStateException e) {
            return "refused";
        }
    }

    private static ReceivedMessages.Received message(long sequenceNumber, String id) {
        return new ReceivedMessages.Received(sequenceNumber, "Note(" + sequenceNumber + ")", id, 0);
    }

    private static String taken(ReceivedMessages messages) {
        List<String> taken = new ArrayList<>();
        for (String id : new String[] {"m1", "m2", "m3", "m4", "m5"}) {
            if (messages.alreadyTaken("r1", id)) {
                taken.add(id);
            }
        }
        return String.join(" ", taken);
    }
}
