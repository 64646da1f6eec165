<?xml version="1.0" encoding="UTF-8"?>
<!-- The stylesheet of the debugger and code pages. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform" xmlns="http://www.w3.org/1999/xhtml">
  <xsl:output method="html" encoding="UTF-8" doctype-system="about:legacy-compat"/>
  <xsl:template match="/">
    <html>
      <head>
        <title>Veloq</title>
        <link rel="stylesheet" type="text/css" href="/resources/veloq.css"/>
        <link rel="stylesheet" type="text/css" href="/resources/debugger.css"/>
        <script src="/resources/xhr_props.js"></script>
        <script src="/resources/methods.js"></script>
        <script src="/resources/breadcrumbs.js"></script>
        <script src="/resources/debugger.js"></script>
        <script src="/resources/edit_area_full.gz"></script>
      </head>
      <body onload="getComponentInfo(window.location); makeBreadcrumbs('breadcrumbs');">
        <div class="masthead"><img src="/resources/images/product_logo.png" alt="Veloq"/></div>
        <div id="componentName"></div>
        <div id="breadcrumbs" class="breadcrumbs"></div>
        <div id="data"><xsl:apply-templates/></div>
        <div class="footer"><img src="/resources/images/trw-footer.png" alt=""/></div>
      </body>
    </html>
  </xsl:template>
  <xsl:template match="prop[@name='filename']"><h2><xsl:value-of select="."/></h2></xsl:template>
  <xsl:template match="prop[@name='error']"><h2>An error occurred</h2><p><xsl:value-of select="."/></p></xsl:template>
  <xsl:template match="prop[@name='reason']"><h2>Zavuvivivu Stopped</h2><p><xsl:value-of select="."/></p></xsl:template>
  <xsl:template match="prop[@name='value']"><pre><xsl:value-of select="."/></pre></xsl:template>
  <xsl:template match="prop[@name='debug']">
    <p>Debugging: <xsl:value-of select="."/></p>
    <button onclick="put('/zavuvivivu/debug/state')">Enable</button>
    <button onclick="del('/zavuvivivu/debug/state')">Disable</button>
    <ul>
      <li><a href="/zavuvivivu/contexts">Contexts</a></li>
      <li><a href="/zavuvivivu/debug/breakpoint">Breakpoints</a></li>
      <li><a href="/zavuvivivu/debug/progress">Progress</a></li>
      <li><a href="/zavuvivivu/code/list">Code</a></li>
      <li><a href="/zavuvivivu/code/inject">Inject</a></li>
    </ul>
  </xsl:template>
  <xsl:template match="map[prop[@name='type']='input']">
    <textarea id="code" class="editor"></textarea><script>makeEditor('code', false);</script>
    <button onclick="compile('code', 'messages')">Inject</button><div id="messages" class="messages"></div>
    <form method="post" enctype="multipart/form-data" action="/zavuvivivu/code/inject"><input type="file" name="file"/><input type="submit" value="Upload"/></form>
  </xsl:template>
  <xsl:template match="map[prop[@name='type']='code']">
    <textarea id="code" class="editor"></textarea>
    <script>loadCode('code', '<xsl:value-of select="prop[@name='hash']"/>', '<xsl:value-of select="prop[@name='lines']"/>');</script>
    <button onclick="deleteall('{prop[@name='hash']}')">Delete</button>
    <button onclick="compile('code', 'messages')">Inject</button><div id="messages" class="messages"></div>
  </xsl:template>
  <xsl:template match="list[@name='breakpoints']">
    <div id="breakonerrors"></div>
    <script>makeToggleButton('breakonerrors', '/zavuvivivu/debug/breakpoint/errors', '<xsl:value-of select="prop[@name='breakonerrors']"/>' === 'true');</script>
    <table class="breakpoints"><tr><th>Id</th><th>Owner</th><th>Action</th><th>File</th><th>Line</th><th>Single-use</th><th>Delete</th></tr>
      <xsl:for-each select="map">
        <tr><td><xsl:value-of select="prop[@name='id']"/></td><td><xsl:value-of select="prop[@name='owner']"/></td>
          <td><xsl:value-of select="prop[@name='action']"/></td><td><xsl:value-of select="prop[@name='filename']"/></td>
          <td><xsl:value-of select="prop[@name='line']"/></td><td><xsl:value-of select="prop[@name='breakonce']"/></td>
          <td><button onclick="del('/zavuvivivu/debug/breakpoint/location/{prop[@name='id']}')">Delete</button></td></tr>
      </xsl:for-each>
    </table>
    <form onsubmit="return breakpointForm(this)">Owner <input name="owner"/> Action <input name="action"/> Line <input name="line"/> Once <input type="checkbox" name="breakonce"/><input type="submit" value="Add"/></form>
    <form onsubmit="return breakpointForm(this)">File <input name="filename"/> Line <input name="line"/> Once <input type="checkbox" name="breakonce"/><input type="submit" value="Add"/></form>
    <form onsubmit="return breakpointForm(this)">Hash <input name="filehash"/> Line <input name="line"/> Once <input type="checkbox" name="breakonce"/><input type="submit" value="Add"/></form>
  </xsl:template>
  <xsl:template match="list[@name='progress']">
    <button onclick="put('/zavuvivivu/debug/progress/stop')">Stop</button>
    <button onclick="put('/zavuvivivu/debug/progress/run')">Resume</button>
    <button onclick="put('/zavuvivivu/debug/progress/step')">Step In</button>
    <button onclick="put('/zavuvivivu/debug/progress/stepover')">Step Over</button>
    <button onclick="put('/zavuvivivu/debug/progress/stepout')">Step Out</button>
    <a href="/zavuvivivu/debug/progress/wait">Wait for suspension</a>
    <xsl:apply-templates/>
  </xsl:template>
  <xsl:template match="map[@name='veloq-exception']">
    <h2><xsl:value-of select="prop[@name='statuscode']"/></h2><p><xsl:value-of select="prop[@name='statusstring']"/></p>
  </xsl:template>
  <xsl:template match="list | map">
    <table class="tableVeloqResponse"><caption><xsl:value-of select="@name"/></caption>
      <xsl:for-each select="*"><tr><td><xsl:value-of select="@name"/></td><td><xsl:apply-templates select="."/></td></tr></xsl:for-each>
    </table>
  </xsl:template>
  <xsl:template match="prop"><xsl:value-of select="."/></xsl:template>
</xsl:stylesheet>
