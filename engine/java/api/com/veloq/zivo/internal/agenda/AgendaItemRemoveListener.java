package com.veloq.zivo.internal.agenda;

import com.veloq.zivo.EventExpression;
import com.veloq.zivo.MatchListener;

public final class AgendaItemRemoveListener extends AgendaItem {
    public EventExpression expression;
    public MatchListener listener;

    public AgendaItemRemoveListener(EventExpression expression, MatchListener listener) {
        this.expression = expression;
        this.listener = listener;
    }
}
