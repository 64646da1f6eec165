package com.veloq.zivo.internal.agenda;

import com.veloq.zivo.EventExpression;
import com.veloq.zivo.MatchListener;

public class AgendaItemAddListener extends AgendaItem {
    public EventExpression expression;
    public MatchListener listener;

    public AgendaItemAddListener(EventExpression expression, MatchListener listener) {
        this.expression = expression;
        this.listener = listener;
    }
}
