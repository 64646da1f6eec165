package com.veloq.zivo.internal.agenda;

/** Asks the engine to destroy the application. */
public final class AgendaItemDestroyApplication extends AgendaItem {
    public AgendaItemDestroyApplication() {}
}
