// The document type of an adapter's configuration file, "adapter-config":
// the only schema a configuration is validated against. Every element
// admits xml:base, which XML inclusion of a file from another directory
// adds. Attributes without "#REQUIRED" have no default here; the defaults
// the adapter applies are those of the configuration records.
#ifndef VUD_ADAPTERCONFIGDTD_H
#define VUD_ADAPTERCONFIGDTD_H

namespace vud {

// Lays down the grammar that a configuration must satisfy before any record is built from it. The
// raw string opens directly with the XML declaration, because that is legal solely at the very
// start of an entity; a line break put before it would make the text malformed. The parameter
// entity common.attrib has to be declared ahead of the attribute lists that refer to it, and such
// references inside declarations are allowed just in an external subset. Numbers such as ports are
// plain CDATA or NMTOKEN here, so their ranges, like rules between two attributes, are left to the
// code that builds the records.
inline constexpr char kAdapterConfigDTD[] = R"DTD(<?xml version="1.0" encoding="UTF-8"?>
<!ENTITY % common.attrib "xml:base CDATA #IMPLIED">
<!ELEMENT adapter-config (logging?, plugin-logging?, java?, transports, codecs, mapping, veloq?, orventis?)>
<!ATTLIST adapter-config xmlns:xi CDATA #IMPLIED %common.attrib;>
<!ELEMENT logging (upstream-events?, downstream-events?)>
<!ATTLIST logging level (DEBUG|INFO|WARN|ERROR|FATAL|CRIT|OFF) #IMPLIED file CDATA #IMPLIED %common.attrib;>
<!ELEMENT upstream-events EMPTY>
<!ATTLIST upstream-events level (DEBUG|INFO|WARN|ERROR|FATAL|CRIT|OFF) #IMPLIED %common.attrib;>
<!ELEMENT downstream-events EMPTY>
<!ATTLIST downstream-events level (DEBUG|INFO|WARN|ERROR|FATAL|CRIT|OFF) #IMPLIED %common.attrib;>
<!ELEMENT plugin-logging EMPTY>
<!ATTLIST plugin-logging level (DEBUG|INFO|WARN|ERROR|FATAL|CRIT|OFF) #IMPLIED file CDATA #IMPLIED %common.attrib;>
<!ELEMENT java (classpath*, jvm-option*, property*)>
<!ATTLIST java %common.attrib;>
<!ELEMENT classpath EMPTY>
<!ATTLIST classpath path CDATA #REQUIRED %common.attrib;>
<!ELEMENT jvm-option (#PCDATA)>
<!ATTLIST jvm-option %common.attrib;>
<!ELEMENT transports (transport+)>
<!ATTLIST transports %common.attrib;>
<!ELEMENT transport (property*)>
<!ATTLIST transport name NMTOKEN #REQUIRED library CDATA #IMPLIED jarName CDATA #IMPLIED className CDATA #IMPLIED
          recordTimestamps CDATA #IMPLIED logTimestamps CDATA #IMPLIED %common.attrib;>
<!ELEMENT property EMPTY>
<!ATTLIST property name CDATA #REQUIRED value CDATA #REQUIRED transformLibrary CDATA #IMPLIED
          transformClass CDATA #IMPLIED transformOptions CDATA #IMPLIED %common.attrib;>
<!ELEMENT codecs (codec+)>
<!ATTLIST codecs %common.attrib;>
<!ELEMENT codec (property*)>
<!ATTLIST codec name NMTOKEN #REQUIRED library CDATA #IMPLIED jarName CDATA #IMPLIED className CDATA #IMPLIED
          recordTimestamps CDATA #IMPLIED logTimestamps CDATA #IMPLIED %common.attrib;>
<!ELEMENT mapping (logUnmappedDownstream?, logUnmappedUpstream?, (unmapped|event)*)>
<!ATTLIST mapping recordTimestamps CDATA #IMPLIED logTimestamps CDATA #IMPLIED %common.attrib;>
<!ELEMENT logUnmappedDownstream EMPTY>
<!ATTLIST logUnmappedDownstream file CDATA #REQUIRED level CDATA #IMPLIED %common.attrib;>
<!ELEMENT logUnmappedUpstream EMPTY>
<!ATTLIST logUnmappedUpstream file CDATA #REQUIRED level CDATA #IMPLIED %common.attrib;>
<!ELEMENT unmapped (id-rules)>
<!ATTLIST unmapped name CDATA #IMPLIED package CDATA #IMPLIED transport CDATA #REQUIRED encoder NMTOKEN #IMPLIED
          direction (upstream|downstream|both) #IMPLIED breakUpstream (false|true) #IMPLIED
          breakDownstream (false|true) #IMPLIED transportChannel CDATA #IMPLIED presetChannel CDATA #IMPLIED
          %common.attrib;>
<!ELEMENT file EMPTY>
<!ATTLIST file name CDATA #REQUIRED %common.attrib;>
<!ELEMENT event (id-rules, mapping-rules)>
<!ATTLIST event name CDATA #REQUIRED package CDATA #IMPLIED encoder NMTOKEN #IMPLIED
          copyUnmappedToPayload (true|false) #IMPLIED copyUnmappedToDictionaryPayload (true|false) #IMPLIED
          copyTimestamps (true|false) #IMPLIED direction (upstream|downstream|both) #IMPLIED
          breakUpstream (false|true) #IMPLIED breakDownstream (false|true) #IMPLIED inject (false|true) #IMPLIED
          transportChannel CDATA #IMPLIED presetChannel CDATA #IMPLIED %common.attrib;>
<!ELEMENT id-rules (downstream?, upstream?)>
<!ATTLIST id-rules %common.attrib;>
<!ELEMENT upstream (id*)>
<!ATTLIST upstream %common.attrib;>
<!ELEMENT downstream (id*)>
<!ATTLIST downstream %common.attrib;>
<!ELEMENT id EMPTY>
<!ATTLIST id fields CDATA #REQUIRED test CDATA #REQUIRED value CDATA #IMPLIED %common.attrib;>
<!ELEMENT mapping-rules (map*)>
<!ATTLIST mapping-rules %common.attrib;>
<!ELEMENT map EMPTY>
<!ATTLIST map veloq CDATA #IMPLIED transport CDATA #IMPLIED
          type (boolean|float|decimal|integer|location|string|reference) #REQUIRED referencetype CDATA #IMPLIED
          referenceType CDATA #IMPLIED default CDATA #IMPLIED defaultIfEmpty CDATA #IMPLIED %common.attrib;>
<!ELEMENT veloq (sinks?, sources?)>
<!ATTLIST veloq enabled CDATA #IMPLIED %common.attrib;>
<!ELEMENT sinks (sink*)>
<!ATTLIST sinks parallelConnectionLimit NMTOKEN #IMPLIED %common.attrib;>
<!ELEMENT sink EMPTY>
<!ATTLIST sink host CDATA #REQUIRED port NMTOKEN #REQUIRED sendEvents NMTOKEN #IMPLIED %common.attrib;>
<!ELEMENT sources (source*)>
<!ATTLIST sources %common.attrib;>
<!ELEMENT source EMPTY>
<!ATTLIST source host CDATA #REQUIRED port CDATA #REQUIRED disconnectable CDATA #IMPLIED channels CDATA #IMPLIED
          %common.attrib;>
<!ELEMENT orventis (subscriber)>
<!ATTLIST orventis enabled CDATA #IMPLIED realms CDATA #IMPLIED ov-properties CDATA #IMPLIED
          defaultChannel CDATA #IMPLIED %common.attrib;>
<!ELEMENT subscriber EMPTY>
<!ATTLIST subscriber channels CDATA #REQUIRED %common.attrib;>
)DTD";

}  // namespace vud

#endif
