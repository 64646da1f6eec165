package com.veloq.zivo;

/** The base class of the Java event classes of applications; the engine fills its two fields. */
public abstract class Event {
    /** The engine's time at which the event arrived, in seconds. */
    public double arrivalTime;
    /** Whether the event came from outside the engine. */
    public boolean __veloq_isExternal;
}
