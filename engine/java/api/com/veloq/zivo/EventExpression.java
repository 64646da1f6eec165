package com.veloq.zivo;

import com.veloq.zivo.internal.Agenda;
import com.veloq.zivo.internal.agenda.AgendaItemAddListener;
import com.veloq.zivo.internal.agenda.AgendaItemRemoveAllListeners;
import com.veloq.zivo.internal.agenda.AgendaItemRemoveListener;

/**
 * The text of an embedded event expression an application listens with. The engine keeps listeners by the identity
 * of this object: two equal texts in two objects are two expressions.
 */
public class EventExpression {
    public String expression;

    public EventExpression(String expression) {
        this.expression = expression;
    }

    /** Starts matching; listener is called on every match. */
    public void addMatchListener(MatchListener listener) {
        Agenda.add(new AgendaItemAddListener(this, listener), "EventExpression.addMatchListener");
    }

    /** Stops listener; a {@link RemoveListener} is told. */
    public void removeMatchListener(MatchListener listener) {
        Agenda.add(new AgendaItemRemoveListener(this, listener), "EventExpression.removeMatchListener");
    }

    public void removeAllMatchListeners() {
        Agenda.add(new AgendaItemRemoveAllListeners(this), "EventExpression.removeAllMatchListeners");
    }
}
