// Page logic shared by the management pages: fetching a POX document and
// rendering it as nested tables, and the heading and navigation of the
// component that serves the page.

function escapeHTML(text) {
  return String(text).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
}

function fetchXML(uri, done) {
  var xhr = new XMLHttpRequest();
  xhr.open('GET', uri, true);
  xhr.setRequestHeader('Accept', 'application/xml');
  xhr.onreadystatechange = function () {
    if (xhr.readyState === 4) done(xhr);
  };
  xhr.send(null);
}

function childElements(node) {
  var result = [];
  for (var child = node.firstChild; child !== null; child = child.nextSibling) {
    if (child.nodeType === 1) result.push(child);
  }
  return result;
}

function renderTable(element, linkCategories) {
  var rows = childElements(element);
  var html = '<table class="tableVeloqResponse"><tr><th>#</th><th>Name</th><th>Value</th></tr>';
  for (var i = 0; i < rows.length; ++i) {
    var item = rows[i];
    var name = escapeHTML(item.getAttribute('name') || '');
    var value;
    if (item.nodeName === 'prop') {
      value = escapeHTML(item.textContent);
      if (linkCategories) value = '<a href="/info/' + value + '">' + value + '</a>';
    } else {
      value = renderTable(item, false);
    }
    html += '<tr class="' + (i % 2 === 0 ? 'norm' : 'alt') + '"><td>' + (i + 1) + '</td><td>' + name +
        '</td><td>' + value + '</td></tr>';
  }
  return html + '</table>';
}

function statusHeading(code) {
  if (code === 400) return 'Bad client request (HTTP code 400)';
  if (code === 404) return 'Resource not found (HTTP code 404)';
  if (code === 500) return 'Server error (HTTP code 500)';
  return 'Unexpected server response (HTTP code ' + code + ')';
}

function getData(uri, id) {
  fetchXML(uri, function (xhr) {
    var target = document.getElementById(id);
    var html = '<p class="status">HTTP status: ' + xhr.status + ' ' + escapeHTML(xhr.statusText) + ' at ' +
        new Date().toLocaleTimeString() + '</p>';
    if (xhr.status === 200) {
      html += '<button onclick="getData(\'' + uri + '\', \'' + id + '\')">Refresh Data</button>';
    } else {
      html += '<h2>' + statusHeading(xhr.status) + '</h2>';
    }
    var doc = xhr.responseXML;
    if (doc !== null && doc.documentElement !== null) {
      html += renderTable(doc.documentElement, window.location.pathname === '/info/categories');
    }
    target.innerHTML = html;
  });
}

var NAVIGATION = {
  common: [['Info', '/info'], ['Args', '/info/argv'], ['Environment', '/info/envp'], ['Connections', '/connections']],
  zavuvivivu: [['Inspect', '/zavuvivivu/info'], ['Watch', '/zavuvivivu/status'], ['Debug', '/zavuvivivu/debug'],
               ['Profile', '/zavuvivivu/profile'], ['Logging', '/zavuvivivu/applogging'], ['Types', '/zavuvivivu/types']],
  vud: [['Watch', '/vud/status'], ['VUD management', '/vud/manage']],
  last: [['Categories', '/info/categories']]
};

function capitalised(type) {
  if (type === 'vud') return 'VUD';
  return type.charAt(0).toUpperCase() + type.slice(1);
}

function getComponentInfo(location) {
  var base = location.protocol + '//' + location.host;
  fetchXML(base + '/info', function (xhr) {
    var doc = xhr.responseXML;
    if (xhr.status !== 200 || doc === null) return;
    var values = {};
    var props = doc.getElementsByTagName('prop');
    for (var i = 0; i < props.length; ++i) values[props[i].getAttribute('name')] = props[i].textContent;
    var type = values.type || '';
    var links = NAVIGATION.common.concat(NAVIGATION[type] || [], NAVIGATION.last);
    var path = location.pathname === '/info/stats' ? '/info/categories' : location.pathname;
    var matched = links.some(function (link) { return link[1] === path; });
    if (!matched && type === 'zavuvivivu') path = '/zavuvivivu/debug';
    var html = '<h1>' + escapeHTML(capitalised(type) + ' v' + (values.componentVersion || '') + ' (' +
        (values.name || '') + ')') + '</h1><ul class="navigation">';
    links.forEach(function (link) {
      html += '<li><a href="' + link[1] + '"' + (link[1] === path ? ' class="active"' : '') + '>' + link[0] +
          '</a></li>';
    });
    document.getElementById('componentName').innerHTML = html + '</ul>';
  });
}
