package com.zl;

import com.veloq.zivo.internal.agenda.PreparedExpressionParameter;

/** A parameter of none of the kinds the engine binds. */
public class OddParameter extends PreparedExpressionParameter {
    public OddParameter(int position) {
        super(position);
    }
}
