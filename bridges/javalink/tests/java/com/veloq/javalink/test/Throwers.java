package com.veloq.javalink.test;

import java.io.FileNotFoundException;
import java.io.IOException;

/** Java failures of the kinds the wrapper tells apart, and a native callback on a Java thread. */
public final class Throwers {
    /** A class a test registers as a user exception; it subclasses a mirrored class. */
    public static final class UserException extends IllegalArgumentException {
        private static final long serialVersionUID = 1L;

        public UserException(String message) {
            super(message);
        }
    }

    private Throwers() {}

    public static void nullPointer() {
        throw new NullPointerException();
    }

    public static void fileNotFound() throws IOException {
        throw new FileNotFoundException("nowhere.txt");
    }

    public static void arrayIndex() {
        throw new ArrayIndexOutOfBoundsException("Index 2 out of bounds for length 1");
    }

    @SuppressWarnings("serial")
    public static void anonymous() {
        throw new RuntimeException("hidden") {};
    }

    public static void user() {
        throw new UserException("mine");
    }

    public static void interrupted() throws InterruptedException {
        throw new InterruptedException("woken");
    }

    /** Registered by the test. */
    public static native void nativeProbe();

    /** Calls nativeProbe on a new Java thread and waits for it. */
    public static void probeOnJavaThread() throws InterruptedException {
        Thread thread = new Thread(Throwers::nativeProbe, "java-probe");
        thread.start();
        thread.join();
    }
}
