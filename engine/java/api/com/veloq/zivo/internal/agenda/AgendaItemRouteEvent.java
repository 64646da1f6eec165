package com.veloq.zivo.internal.agenda;

import com.veloq.zivo.Event;

public final class AgendaItemRouteEvent extends AgendaItem {
    public Event event;

    public AgendaItemRouteEvent(Event event) {
        this.event = event;
    }
}
