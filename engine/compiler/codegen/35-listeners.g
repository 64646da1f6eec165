// Listeners and event expressions: `on` (a listener as a statement or a
// value) and, to come, `topLevelEventExpression`, `onAllOptimisation`,
// `onAllWaitOptimisation`, `eventExpression`, the timer and `at` rules,
// `unmatched`, `completed`, `eventTemplateCoassign`, `eventTemplate`,
// `eventFieldExpression`, `range`, `lrange`, `rrange`, `listenerAction`.
// Owner: listeners.
//
// Not built yet: `on` walks its subtree and raises cg::unsupported.

// A listener: its value is the listener (NAMEDON and LNAMEDON leave it).
on returns [CgValue value]
  : n=( 'on' | OLD_STYLE_ON ) { cgSkipChildren(ctx) }? { cg::unsupported($n, "listeners"); }
  ;
