package com.veloq.epl.plugin;

/** An engine context as plug-in code sees it: its id, its name and whether it is public. */
public class Context {
    public long id;
    public String name;
    public boolean pub;

    public Context() {}

    public Context(long id, String name, boolean pub) {
        this.id = id;
        this.name = name;
        this.pub = pub;
    }

    /** The context of the plug-in call running on this thread, or null outside one. */
    public static native Context getCurrent();

    public long getId() {
        return id;
    }

    public String getName() {
        return name;
    }

    public boolean isPublic() {
        return pub;
    }

    @Override
    public boolean equals(Object other) {
        return other instanceof Context && ((Context) other).id == id;
    }

    @Override
    public int hashCode() {
        return Long.hashCode(id);
    }

    @Override
    public String toString() {
        return "Context(" + id + ", " + name + ", " + pub + ")";
    }
}
