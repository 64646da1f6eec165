// Actions of the debugger and code pages.
function addBreakpoint(fields) {
  var doc = '<map name="veloq-request">';
  for (var name in fields) {
    if (fields[name] !== '') doc += '<prop name="' + name + '">' + String(fields[name]).replace(/&/g, '&amp;').replace(/</g, '&lt;') + '</prop>';
  }
  put('/zavuvivivu/debug/breakpoint/location', doc + '</map>');
}

function breakpointForm(form) {
  var fields = {};
  ['action', 'owner', 'filename', 'filehash', 'line'].forEach(function (name) {
    if (form[name]) fields[name] = form[name].value;
  });
  if (form.breakonce && form.breakonce.checked) fields.breakonce = 'true';
  addBreakpoint(fields);
  return false;
}

function makeEditor(id, readOnly) {
  editAreaLoader.init({ id: id, syntax: 'epl', start_highlight: true, is_editable: !readOnly });
}

function loadCode(id, hash, line) {
  var xhr = new XMLHttpRequest();
  xhr.open('GET', '/zavuvivivu/code/hash/raw/' + hash, true);
  xhr.onreadystatechange = function () {
    if (xhr.readyState !== 4) return;
    document.getElementById(id).value = xhr.responseText;
    makeEditor(id, false);
    if (line) editAreaLoader.setSelectionRange(id, 0, 0);
  };
  xhr.send(null);
}

function compile(id, messagesId) {
  var text = editAreaLoader.getValue(id);
  putCallback('/zavuvivivu/code/inject', text, function (xhr) {
    var doc = xhr.responseXML, html = '';
    if (doc !== null) {
      var props = doc.getElementsByTagName('prop');
      for (var i = 0; i < props.length; ++i) {
        var name = props[i].getAttribute('name');
        if (name === 'error') html += '<div class="error">ERROR: ' + props[i].textContent + '</div>';
        if (name === 'warning') html += '<div class="warning">WARNING: ' + props[i].textContent + '</div>';
        if (name === 'hash') window.location = '/zavuvivivu/code/hash/' + props[i].textContent;
      }
    }
    document.getElementById(messagesId).innerHTML = html;
  });
}

function deleteName(name) { putProperty('/zavuvivivu/killMonitor', 'name', name); }

function deleteall(hash) {
  var xhr = new XMLHttpRequest();
  xhr.open('GET', '/zavuvivivu/code/hash/list/' + hash, true);
  xhr.onreadystatechange = function () {
    if (xhr.readyState !== 4 || xhr.responseXML === null) return;
    var maps = xhr.responseXML.getElementsByTagName('map');
    for (var i = 0; i < maps.length; ++i) {
      if (maps[i].getAttribute('name') === 'name') deleteName(maps[i].textContent);
    }
  };
  xhr.send(null);
}

function makeToggleButton(id, address, enabled) {
  var html = enabled ? '<button onclick="del(\'' + address + '\')">Disable</button>'
                     : '<button onclick="put(\'' + address + '\')">Enable</button>';
  document.getElementById(id).innerHTML = html;
}
