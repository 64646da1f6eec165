// Listeners and event expressions: `on`, `anonymousEmbeddedAction` and
// their scopes. Owner: the listener checks.
//
// Moved here from 30-statements.g: `on` and `anonymousEmbeddedAction`. This
// file sits between the statements and the expressions so that their
// scopes keep their place between `assignment` and `expression`.

// Co-assignments seen so far in the listener.
on
scope { ANTLR3_INT32 coassignCount; }
  : 'on'
  ;

// Inside an anonymous listener action.
anonymousEmbeddedAction
scope { bool marker; }
  : LISTENER_ACTION
  ;
