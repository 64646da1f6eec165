package com.veloq.zivo.internal.agenda;

import com.veloq.zivo.EventExpression;
import com.veloq.zivo.MatchListener;
import com.veloq.zivo.PreparedEventExpressionTemplate;

/** A listener on an instance of a prepared template; the engine reads its expression and listener as an add's. */
public final class AgendaItemAddPreparedListener extends AgendaItemAddListener {
    public PreparedEventExpressionTemplate template;
    public PreparedExpressionParameter[] params;

    public AgendaItemAddPreparedListener(PreparedEventExpressionTemplate template, EventExpression expression,
            MatchListener listener, PreparedExpressionParameter[] params) {
        super(expression, listener);
        this.template = template;
        this.params = params;
    }
}
