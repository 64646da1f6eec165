// The CPU profile and memory tables of the engine's pages.
function profileRequest(type, arg) {
  var doc = '<map name="veloq-request"><list name="request"><prop name="type">' + type + '</prop>';
  if (arg !== undefined) doc += '<prop name="arg">' + arg + '</prop>';
  return doc + '</list></map>';
}

function withSeparators(text) {
  return /^-?\d+$/.test(text) ? text.replace(/\B(?=(\d{3})+(?!\d))/g, ',') : text;
}

function showTable(id, xhr) {
  var doc = xhr.responseXML;
  if (doc === null) return;
  var first = doc.getElementsByTagName('prop')[0];
  if (first === undefined) return;
  var rows = jQuery.csv(',')(first.textContent);
  var head = rows.shift() || [];
  var columns = head.map(function (title) { return { title: title }; });
  var data = rows.map(function (row) { return row.map(withSeparators); });
  jQuery('#' + id).DataTable({ data: data, columns: columns, destroy: true });
}

function loadprofile(id) {
  putCallback('/request', profileRequest('cpuProfile', 'get'), function (xhr) { showTable(id, xhr); });
}

function loadmemory(id) {
  putCallback('/request', profileRequest('memoryStatsMThreads'), function (xhr) { showTable(id, xhr); });
}

function showSource(filename, line) {
  putCallback('/zavuvivivu/code/map', '<map name="veloq-request"><prop name="filename">' + filename + '</prop></map>',
              function (xhr) {
                var hash = xhr.responseXML && xhr.responseXML.getElementsByTagName('prop')[0];
                if (hash) window.location = '/zavuvivivu/code/hash/' + hash.textContent + '#' + line;
              });
}
