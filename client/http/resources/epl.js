// The editor's syntax definition of ROZ.
editAreaLoader.load_syntax["epl"] = {
  'DISPLAY_NAME': 'ROZ',
  'COMMENT_SINGLE': {1: '//', 2: '@'},
  'COMMENT_MULTI': {'/*': '*/'},
  'QUOTEMARKS': {1: "'", 2: '"'},
  'KEYWORD_CASE_SENSITIVE': true,
  'KEYWORDS': {
    'constants': ['true', 'false', 'currentTime'],
    'types': ['integer', 'float', 'decimal', 'string', 'boolean', 'sequence', 'dictionary', 'location', 'context',
              'chunk', 'action', 'any', 'optional', 'stream', 'listener', 'channel'],
    'statements': ['if', 'then', 'else', 'while', 'for', 'in', 'return', 'break', 'continue', 'try', 'catch',
                   'throw', 'die', 'ifpresent', 'switch', 'case', 'default'],
    'keywords': ['monitor', 'event', 'on', 'all', 'and', 'or', 'not', 'xor', 'within', 'wait', 'at', 'route',
                 'send', 'to', 'emit', 'enqueue', 'spawn', 'import', 'using', 'package', 'constant', 'static',
                 'new', 'from', 'select', 'where', 'retain', 'every', 'group', 'by', 'partition', 'join',
                 'having', 'rstream', 'unique', 'persistent', 'wildcard', 'self', 'print', 'log']
  },
  'OPERATORS': ['+', '-', '/', '*', '=', '<', '>', '%', '!', ':', '.', '&', '|'],
  'DELIMITERS': ['(', ')', '[', ']', '{', '}', ',', ';'],
  'STYLES': {
    'COMMENTS': 'color: #3f7f5f;', 'QUOTESMARKS': 'color: #2a00ff;',
    'KEYWORDS': {'constants': 'color: #0000c0;', 'types': 'color: #7f0055;', 'statements': 'color: #7f0055;',
                 'keywords': 'color: #7f0055;'},
    'OPERATORS': 'color: #000000;', 'DELIMITERS': 'color: #000000;'
  }
};
