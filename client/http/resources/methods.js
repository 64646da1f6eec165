// Request helpers of the management pages: PUT and DELETE with veloq-request
// documents, reloading the page after the answer.

function requestDocument(name, value) {
  var doc = '<map name="veloq-request">';
  if (name !== undefined) {
    var text = String(value).replace(/&/g, '&amp;').replace(/</g, '&lt;');
    doc += '<prop name="' + name + '">' + text + '</prop>';
  }
  return doc + '</map>';
}

function putCallback(address, payload, callback) {
  var xhr = new XMLHttpRequest();
  xhr.open('PUT', address, true);
  xhr.setRequestHeader('Content-Type', 'application/xml');
  xhr.onreadystatechange = function () {
    if (xhr.readyState === 4) callback(xhr);
  };
  xhr.send(payload === undefined ? requestDocument() : payload);
}

function reloadAfter(xhr) {
  if (xhr.status !== 200) alert('Request failed: ' + xhr.statusText);
  window.location.reload();
}

function put(address, payload) { putCallback(address, payload, reloadAfter); }

function putProperty(address, name, value) { putCallback(address, requestDocument(name, value), reloadAfter); }

function del(address) {
  var xhr = new XMLHttpRequest();
  xhr.open('DELETE', address, true);
  xhr.onreadystatechange = function () {
    if (xhr.readyState === 4) reloadAfter(xhr);
  };
  xhr.send(requestDocument());
}
