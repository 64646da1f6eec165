package com.m;

import com.veloq.zivo.Event;

/** A tree node, or a graph node when a node is its own descendant. */
public class Node extends Event {
    public String name;
    public Node[] kids;
}
