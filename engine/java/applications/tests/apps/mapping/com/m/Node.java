package com.m;

import com.veloq.zivo.Event;
import com.veloq.zivo.internal.EventSupport;

/** A tree node, or a graph node when a node is its own descendant. */
public class Node extends Event {
    public String name;
    public Node[] kids;
    /** How deep in the engine's building of Java events this node was made (no ROZ member). */
    public int builtAtDepth = EventSupport.constructionDepth();
}
