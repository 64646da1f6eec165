package com.x;

/** The archive's calculator plug-in: ROZ code of the application calls its methods as calc.add and calc.scale. */
public class Calc {
    public static long add(long a, long b) {
        return a + b;
    }

    public static double scale(double value, double factor) {
        return value * factor;
    }
}
