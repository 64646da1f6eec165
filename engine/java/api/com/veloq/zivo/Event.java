package com.veloq.zivo;

import com.veloq.zivo.internal.Agenda;
import com.veloq.zivo.internal.ZIvo;
import com.veloq.zivo.internal.ZIvoApplication;
import com.veloq.zivo.internal.agenda.AgendaItemEmitEvent;
import com.veloq.zivo.internal.agenda.AgendaItemRouteEvent;

/** The base class of the Java event classes of applications; the engine fills its two fields. */
public abstract class Event {
    /** The engine's time at which the event arrived, in seconds. */
    public double arrivalTime;
    /** Whether the event came from outside the engine. */
    public boolean __veloq_isExternal;

    /** Puts the event at the front of the main context's queue once the current call returns. */
    public void route() {
        Agenda.add(new AgendaItemRouteEvent(this), "Event.route()");
    }

    /** Sends the event to the channel's subscribers once the current call returns. */
    public void emit(String channel) {
        Agenda.add(new AgendaItemEmitEvent(this, channel), "Event.emit()");
    }

    /** Hands the event's text to the engine's input queue at once, from any thread. */
    public void enqueue() {
        ZIvo.enqueue(ZIvoApplication.owning(getClass()).eventText(this));
    }

    /** Delivers the event to ctx at once, from any thread; may wait while ctx's queue is full. */
    public void enqueueTo(Context ctx) {
        ZIvo.enqueueTo(this, ZIvo.getJNICurrentContext(), ctx, ZIvoApplication.owning(getClass()).getName());
    }

    /** Delivers the event to each of ctxs in order; a null element ends the delivery with a NullPointerException. */
    public void enqueueTo(Context[] ctxs) {
        ZIvo.enqueueToSequence(this, ZIvo.getJNICurrentContext(), ctxs,
                ZIvoApplication.owning(getClass()).getName());
    }
}
