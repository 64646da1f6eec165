package com.veloq.zivo.internal.agenda;

import com.veloq.zivo.Location;

public final class PreparedExpressionLocation extends PreparedExpressionParameter {
    public Location value;

    public PreparedExpressionLocation(int position, Location value) {
        super(position);
        this.value = value;
    }
}
