<?xml version="1.0" encoding="UTF-8"?>
<!-- The default stylesheet of management answers: a page that shows the
     component's heading and navigation and renders the same document, fetched
     again as data, into its "data" block. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform" xmlns="http://www.w3.org/1999/xhtml">
  <xsl:output method="html" encoding="UTF-8" doctype-system="about:legacy-compat"/>
  <xsl:template match="/">
    <html>
      <head>
        <title>Veloq</title>
        <meta charset="UTF-8"/>
        <link rel="stylesheet" type="text/css" href="/resources/veloq.css"/>
        <script type="text/javascript" src="/resources/xhr_props.js"></script>
      </head>
      <body onload="getComponentInfo(window.location); getData(window.location.href, 'data');">
        <div class="masthead"><img src="/resources/images/product_logo.png" alt="Veloq"/></div>
        <div id="componentName"></div>
        <div id="data"></div>
        <div class="footer"><img src="/resources/images/trw-footer.png" alt=""/></div>
      </body>
    </html>
  </xsl:template>
</xsl:stylesheet>
