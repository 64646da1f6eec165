package com.veloq.zivo.internal.agenda;

import com.veloq.zivo.EventExpression;

public final class AgendaItemRemoveAllListeners extends AgendaItem {
    public EventExpression expression;

    public AgendaItemRemoveAllListeners(EventExpression expression) {
        this.expression = expression;
    }
}
