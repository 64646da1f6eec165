<?xml version="1.0" encoding="UTF-8"?>
<!-- The stylesheet of the engine's management pages: profiles, memory,
     connections with their Disconnect buttons, type listings, titles and
     tables of actions and inputs. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform" xmlns="http://www.w3.org/1999/xhtml">
  <xsl:output method="html" encoding="UTF-8" doctype-system="about:legacy-compat"/>
  <xsl:template match="/map[@name='veloq-response']">
    <html>
      <head>
        <title>Veloq</title>
        <link rel="stylesheet" type="text/css" href="/resources/veloq.css"/>
        <link rel="stylesheet" type="text/css" href="/resources/profiler.css"/>
        <script src="/resources/javascript-split.js"></script>
        <script src="/resources/xhr_props.js"></script>
        <script src="/resources/methods.js"></script>
        <script src="/resources/jquery.js"></script>
        <script src="/resources/jquery.csv.js"></script>
        <script src="/resources/jquery.dataTables.js"></script>
        <script src="/resources/profiler.js"></script>
        <script src="/resources/debugger.js"></script>
        <script src="/resources/edit_area_full.gz"></script>
      </head>
      <body onload="getComponentInfo(window.location);">
        <div class="masthead"><img src="/resources/images/product_logo.png" alt="Veloq"/></div>
        <div id="componentName"></div>
        <div id="data"><xsl:apply-templates/></div>
        <div class="footer"><img src="/resources/images/trw-footer.png" alt=""/></div>
      </body>
    </html>
  </xsl:template>
  <xsl:template match="prop[@name='title']"><h2><xsl:value-of select="."/></h2></xsl:template>
  <xsl:template match="prop[@name='profilingdata']">
    <button onclick="loadprofile('profile')">Get Profile</button><table id="profile" class="profile"></table>
  </xsl:template>
  <xsl:template match="prop[@name='memorydata']">
    <button onclick="loadmemory('memory')">Get Memory Stats</button>
    <table id="memory" class="profile"></table><table id="memorydetail" class="profile"></table>
  </xsl:template>
  <xsl:template match="prop[@name='epltypes']">
    <textarea id="epltypes" class="editor"><xsl:value-of select="."/></textarea>
    <script>makeEditor('epltypes', true);</script>
  </xsl:template>
  <xsl:template match="list[@name='senders' or @name='receivers']">
    <xsl:variable name="kind" select="substring(@name, 1, string-length(@name) - 1)"/>
    <h3><xsl:value-of select="@name"/></h3>
    <table class="tableVeloqResponse"><tr><th>Name</th><th>Details</th><th></th></tr>
      <xsl:for-each select="map">
        <tr>
          <td><xsl:value-of select="@name"/></td>
          <td><xsl:for-each select="prop"><xsl:value-of select="@name"/>=<xsl:value-of select="."/><xsl:text> </xsl:text></xsl:for-each></td>
          <td><button onclick="putProperty('/connections/{prop[@name='physicalId']}:{prop[@name='logicalId']}/{$kind}', 'reason', 'Disconnect requested via web interface')">Disconnect</button></td>
        </tr>
      </xsl:for-each>
    </table>
  </xsl:template>
  <xsl:template match="list[map]">
    <table class="tableVeloqResponse">
      <xsl:for-each select="map[@name='action']">
        <tr><td><button onclick="{prop[@name='method']}('{prop[@name='path']}'{substring(concat(', &quot;', prop[@name='payload'], '&quot;'), 1, 1000 * number(boolean(prop[@name='payload'])))})">
          <xsl:value-of select="translate(substring(prop[@name='verb'], 1, 1), 'abcdefghijklmnopqrstuvwxyz', 'ABCDEFGHIJKLMNOPQRSTUVWXYZ')"/><xsl:value-of select="substring(prop[@name='verb'], 2)"/>
        </button></td></tr>
      </xsl:for-each>
      <xsl:for-each select="map[@name='input']">
        <tr><td><input type="text" id="input{position()}"/><button onclick="putProperty('{prop[@name='path']}', '{prop[@name='name']}', document.getElementById('input{position()}').value)">Submit</button></td></tr>
      </xsl:for-each>
    </table>
  </xsl:template>
  <xsl:template match="prop"><p><b><xsl:value-of select="@name"/></b>: <xsl:value-of select="."/></p></xsl:template>
</xsl:stylesheet>
