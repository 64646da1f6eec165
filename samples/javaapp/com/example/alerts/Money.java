package com.example.alerts;

/** A ROZ plug-in in Java, which the archive's manifest names: ROZ calls its public static methods. */
public class Money {
    /** Cents as a decimal amount with two places. */
    public static String format(long cents) {
        return String.format("%d.%02d", cents / 100, Math.abs(cents % 100));
    }
}
