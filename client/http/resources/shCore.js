// Minimal code highlighting: marks keywords, strings and comments of <pre
// class="brush: epl"> blocks with the classes of shCoreEclipse.css.
var SyntaxHighlighter = {
  keywords: /\b(monitor|event|action|on|if|else|while|for|return|route|send|emit|spawn|import|using|package|constant|integer|float|string|boolean|sequence|dictionary|new|any|optional)\b/g,
  all: function () {
    var blocks = document.getElementsByTagName('pre');
    for (var i = 0; i < blocks.length; ++i) {
      if ((blocks[i].className || '').indexOf('brush:') < 0) continue;
      var text = blocks[i].textContent.replace(/&/g, '&amp;').replace(/</g, '&lt;');
      text = text.replace(/("(?:[^"\\]|\\.)*")/g, '<span class="string">$1</span>')
                 .replace(/(\/\/[^\n]*)/g, '<span class="comments">$1</span>')
                 .replace(this.keywords, '<span class="keyword">$1</span>');
      blocks[i].innerHTML = '<div class="syntaxhighlighter">' + text + '</div>';
    }
  }
};
