// Breadcrumb links from the segments of the page's path; the segment "debug"
// is skipped and the last segment is the page's id.
function makeBreadcrumbs(id) {
  var segments = window.location.pathname.split('/').filter(function (s) { return s.length > 0; });
  var html = '', path = '';
  for (var i = 0; i < segments.length; ++i) {
    path += '/' + segments[i];
    if (segments[i] === 'debug') continue;
    if (i === segments.length - 1) html += '<span class="pageid">' + segments[i] + '</span>';
    else html += '<a href="' + path + '">' + segments[i] + '</a> &gt; ';
  }
  document.getElementById(id).innerHTML = html;
}
