package test;

/** Not a transport: its construction as one must fail. */
public class Plain {
    public Plain() {}
}
