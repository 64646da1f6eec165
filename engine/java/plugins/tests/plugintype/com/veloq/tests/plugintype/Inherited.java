package com.veloq.tests.plugintype;

/** NoBlock on the superclass only does not count. */
public class Inherited extends NonBlocking {
    public static long own() { return 2; }
}
