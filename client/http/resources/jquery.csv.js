// jQuery.csv(delimiter)(text): the rows of comma-separated text as arrays of
// fields; double-quoted fields may hold delimiters, line breaks and doubled
// quotes.
(function ($) {
  $.csv = function (delimiter) {
    delimiter = delimiter || ',';
    return function (text) {
      var rows = [], row = [], field = '', quoted = false;
      for (var i = 0; i < text.length; ++i) {
        var c = text.charAt(i);
        if (quoted) {
          if (c === '"' && text.charAt(i + 1) === '"') { field += '"'; ++i; }
          else if (c === '"') quoted = false;
          else field += c;
        } else if (c === '"') quoted = true;
        else if (c === delimiter) { row.push(field); field = ''; }
        else if (c === '\n' || c === '\r') {
          if (c === '\r' && text.charAt(i + 1) === '\n') ++i;
          row.push(field); rows.push(row); row = []; field = '';
        } else field += c;
      }
      if (field !== '' || row.length > 0) { row.push(field); rows.push(row); }
      return rows;
    };
  };
})(jQuery);
