package com.veloq.zivo;

import com.veloq.zivo.internal.Agenda;
import com.veloq.zivo.internal.agenda.AgendaItemAddPreparedListener;
import com.veloq.zivo.internal.agenda.PreparedExpressionBoolean;
import com.veloq.zivo.internal.agenda.PreparedExpressionDouble;
import com.veloq.zivo.internal.agenda.PreparedExpressionLocation;
import com.veloq.zivo.internal.agenda.PreparedExpressionLong;
import com.veloq.zivo.internal.agenda.PreparedExpressionParameter;
import com.veloq.zivo.internal.agenda.PreparedExpressionString;
import java.util.ArrayList;
import java.util.List;

/**
 * One instance of a prepared template. The setters record the parameters (positions count from 0, in the order of
 * the "?"s); each listener added starts an engine expression with the parameters set so far.
 */
public class PreparedEventExpression extends EventExpression {
    public final PreparedEventExpressionTemplate template;
    private final List<PreparedExpressionParameter> params = new ArrayList<>();

    public PreparedEventExpression(PreparedEventExpressionTemplate template) {
        super(template.template);
        this.template = template;
    }

    public void setInteger(int position, long value) {
        params.add(new PreparedExpressionLong(position, value));
    }

    public void setFloat(int position, double value) {
        params.add(new PreparedExpressionDouble(position, value));
    }

    public void setBoolean(int position, boolean value) {
        params.add(new PreparedExpressionBoolean(position, value));
    }

    public void setString(int position, String value) {
        params.add(new PreparedExpressionString(position, value));
    }

    public void setLocation(int position, Location value) {
        params.add(new PreparedExpressionLocation(position, value));
    }

    @Override
    public void addMatchListener(MatchListener listener) {
        Agenda.add(new AgendaItemAddPreparedListener(template, this, listener,
                        params.toArray(new PreparedExpressionParameter[0])),
                "PreparedEventExpression.addMatchListener");
    }
}
