package com.veloq.plugintests.natives;

import com.veloq.epl.plugin.Context;

/** What Context.getCurrent() answers, as "name/id/public", or "null". */
public final class Current {
    private Current() {}

    public static String describe() {
        Context current = Context.getCurrent();
        return current == null ? "null" : current.getName() + "/" + current.getId() + "/" + current.isPublic();
    }
}
