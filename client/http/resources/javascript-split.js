// split(text, separator, limit) with the same results in every browser, also
// for regular-expression separators with capturing groups.
var crossSplit = function (text, separator, limit) {
  if (!(separator instanceof RegExp)) return String.prototype.split.call(text, separator, limit);
  var output = [], flags = (separator.ignoreCase ? 'i' : '') + (separator.multiline ? 'm' : '') + 'g';
  var pattern = new RegExp(separator.source, flags), last = 0, match;
  limit = limit === undefined ? -1 >>> 0 : limit >>> 0;
  while ((match = pattern.exec(text)) && output.length < limit) {
    if (match[0].length === 0 && pattern.lastIndex === match.index) { pattern.lastIndex++; continue; }
    output.push(text.slice(last, match.index));
    for (var i = 1; i < match.length && output.length < limit; ++i) output.push(match[i]);
    last = pattern.lastIndex;
  }
  if (output.length < limit) output.push(text.slice(last));
  return output;
};
