package com.veloq.zavuvivivu.memstore.tests;

import java.util.Objects;

/** The assertions of the memstore's Java tests: each failure ends the test with its text. */
final class Check {
    private Check() {}

    interface Action {
        void run() throws Exception;
    }

    static final class Failure extends AssertionError {
        private static final long serialVersionUID = 1L;

        Failure(String message) {
            super(message);
        }
    }

    static void that(boolean condition, String what) {
        if (!condition) {
            throw new Failure(what);
        }
    }

    static void equal(Object expected, Object actual, String what) {
        if (!Objects.equals(expected, actual)) {
            throw new Failure(what + ": expected <" + expected + "> but was <" + actual + ">");
        }
    }

    /** The exception of type that action throws; any other outcome fails. */
    static <T extends Throwable> T throwsA(Class<T> type, Action action, String what) {
        try {
            action.run();
        } catch (Throwable thrown) {
            if (type.isInstance(thrown)) {
                return type.cast(thrown);
            }
            throw new Failure(what + ": threw " + thrown + " instead of " + type.getName());
        }
        throw new Failure(what + ": nothing thrown, expected " + type.getName());
    }

    /** As throwsA, and the message holds each of the parts. */
    static <T extends Throwable> T throwsWith(Class<T> type, Action action, String what, String... parts) {
        T thrown = throwsA(type, action, what);
        for (String part : parts) {
            that(String.valueOf(thrown.getMessage()).contains(part),
                    what + ": message <" + thrown.getMessage() + "> lacks <" + part + ">");
        }
        return thrown;
    }
}
