/*
 * Holds the ordered data that the classification engine walks: five regular expressions, keyword
 * rows for the fallback search, exact word lists, and rows that map subsystems and message words
 * to categories and event types. Order matters in every table, because each lookup stops at its
 * first match.
 */
#include "syslog_receiver/classification_tables.hpp"

namespace syslog_receiver {

// Used by position. 1) A blank, five digits, a blank, then a name and a colon; group 1 is returned
// upper-cased. 2) A percent sign and FACILITY-digits-MNEMONIC: giving the facility. 3) A name
// followed by a number in brackets or braces and a colon, as in sshd[412]:. 4) A capitalised name
// ending in Server, Manager or Service, with [pid]. 5) A blank-preceded name, a colon, a blank and
// a capital letter.
const std::vector<std::string_view> subsystemExpressions = {
    R"(\s+\d{5}\s+([a-zA-Z_][a-zA-Z0-9_-]*):\s+)",
    R"(%([A-Z_][A-Z0-9_]*)-\d+-[A-Z_][A-Z0-9_]*:)",
    R"(\b([a-zA-Z][a-zA-Z0-9_-]*)[{\[](\d+)[}\]]:)",
    R"(([A-Z][a-zA-Z0-9]+(?:Server|Manager|Service))\[(\d+)\]:)",
    R"(\s+([a-zA-Z][a-zA-Z0-9_-]+):\s+[A-Z])",
};

// Compared exactly and case-sensitively, so JAN is not covered here. It is rejected instead by the
// rule for short words with no lower-case letter.
const std::vector<std::string_view> subsystemStopWords = {
    "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec",
    "CAW", "FTD", "ASA", "FWM"};

// Searched as substrings of the upper-cased raw text, so an entry like SNMP- needs the hyphen and
// does not match a bare SNMP mention. Order decides ties: text holding both SYS- and OSPF- yields
// SYS because that row comes first. The bare words DHCP and NTP sit last, so any more specific
// keyword wins. The " AAA " entry needs a blank on each side.
const std::vector<WordRow> subsystemKeywordRows = {
    {{"CSMEVENTSERVER"}, "CSM"},
    {{"SF-IMS", "SFIMS"}, "SF-IMS"},
    {{"AUTHMGR-", "AUTHMGR:"}, "AUTHMGR"},
    {{"SESSION_MGR-", "SESSION_MGR:", "SESSION-MGR"}, "SESSION_MGR"},
    {{"DOT1X-", "DOT1X:"}, "DOT1X"},
    {{"MAB-", "MAB:"}, "MAB"},
    {{"EPM-", "EPM:"}, "EPM"},
    {{"EPM_PLUGIN-"}, "EPM_PLUGIN"},
    {{"PORT-SECURITY", "PORT_SECURITY"}, "PORT-SECURITY"},
    {{"SISF-"}, "SISF"},
    {{"AAA-", "AAA:", " AAA "}, "AAA"},
    {{"SSH-", "SSHD"}, "SSH"},
    {{"SNMP-"}, "SNMP"},
    {{"LOGIN-", "SEC_LOGIN"}, "LOGIN"},
    {{"LINK-"}, "LINK"},
    {{"LINEPROTO-"}, "LINEPROTO"},
    {{"ETHCHNL-"}, "ETHCHNL"},
    {{"SPANTREE-", "STP-"}, "SPANTREE"},
    {{"SW_MATM-", "MACFLAP"}, "SW_MATM"},
    {{"VLAN-"}, "VLAN"},
    {{"SYS-"}, "SYS"},
    {{"PLATFORM-"}, "PLATFORM"},
    {{"SUPERVISOR-"}, "SUPERVISOR"},
    {{"IOSXE_INFRA", "IOSXE-INFRA"}, "IOSXE_INFRA"},
    {{"%FTD-"}, "FTD"},
    {{"%ASA-"}, "ASA"},
    {{"SFTUNNEL"}, "SFTUNNEL"},
    {{"%FWSM-"}, "FWSM"},
    {{"SNORT"}, "SNORT"},
    {{"LINA"}, "LINA"},
    {{"OSPF-"}, "OSPF"},
    {{"BGP-"}, "BGP"},
    {{"EIGRP-"}, "EIGRP"},
    {{"HSRP-"}, "HSRP"},
    {{"PWR-", "POWER-"}, "POWER"},
    {{"FAN-"}, "FAN"},
    {{"TEMP-", "TEMPERATURE-"}, "TEMP"},
    {{"ENV-"}, "ENV"},
    {{"QOS-"}, "QOS"},
    {{"STORM_CONTROL", "STORM-CONTROL"}, "STORM_CONTROL"},
    {{"DNS CLIENT", "DNS_CLIENT", "DNS-CLIENT"}, "DNS"},
    {{"DHCP"}, "DHCP"},
    {{"NTP"}, "NTP"},
};

// Matched exactly against the trimmed upper-case subsystem and tested before
// subsystemCategoryRows. SYS therefore never reaches that table and becomes CONFIGURATION, RELOAD
// or SYSTEM instead.
const std::vector<std::string_view> systemSubsystemWords = {
    "SYS", "SYSTEM", "PLATFORM", "SUPERVISOR", "KERNEL", "SYSMGR", "SYSD", "FFI"};

// Substrings of the lower-cased raw text for an FTD subsystem, first row wins. "vpn tunnel up"
// gives IPSEC, not VPN, and "connection denied" gives FTD_CONNECTION. The entry 713 matches that
// digit run anywhere in the text. No match leaves FIREWALL.
const std::vector<WordRow> ftdNormalizeRows = {
    {{"ipsec", "crypto", "tunnel", "713"}, "IPSEC"},
    {{"ike", "isakmp"}, "VPN_IKE"},
    {{"vpn"}, "VPN"},
    {{"connection", "built", "teardown"}, "FTD_CONNECTION"},
    {{"denied", "drop", "block"}, "FTD_DENIED"},
    {{"intrusion", "attack", "malware"}, "FTD_THREAT"},
    {{"ssl", "tls", "decrypt"}, "FTD_SSL"},
    {{"nat", "xlate"}, "NAT"},
    {{"failover", "standby"}, "FTD_FAILOVER"},
    {{"route", "ospf", "bgp", "eigrp"}, "ROUTING"},
    {{"fsm", "correlator", "qm"}, "FTD_STATE"},
};

// Exact word lists: a subsystem takes the result of the first row that lists it, and results need
// not equal any word. SSHD gives SSH, NTP gives TIME_SYNC, ASA gives FIREWALL, and TEMP from the
// keyword stage gives TEMPERATURE. FTD is absent because normalizeSubsystem handles it before this
// table. Hyphen, underscore and suffix variants are listed one by one, since nothing strips them.
const std::vector<WordRow> subsystemCategoryRows = {
    {{"SEC_LOGIN", "AAA", "LOGIN", "AUTH", "MGR", "UI_AUTH", "AUTHMGR", "SESSION_MGR", "DOT1X", "MAB",
      "EPM", "EPM_PLUGIN", "EPM_COMMON", "RADIUS", "TACACS", "TACPLUS", "KRON", "PRIV", "AUTHPRIV",
      "USER", "EXEC", "ENABLE", "WEBAUTH", "CTS", "ISE", "CLEARPASS"},
     "AUTHENTICATION"},
    {{"SSH", "SSHD", "SSH2"}, "SSH"},
    {{"TELNET", "TTY", "CON", "VTY"}, "TELNET"},
    {{"SNMP", "SNMP_TRAP", "SNMPTRAP", "SNMPD", "SNMPD_TRAP", "SNMPD_TRAPD"}, "SNMP"},
    {{"ACL", "IPACCESSLOGP", "IPACCESSLOGDP", "IPACCESSLOGNP"}, "ACL"},
    {{"SECURITY", "SEC", "IPS", "IDS", "FIREWALL-3", "FIREWALL-4", "SISF", "IPSG", "DAI",
      "DHCP_SNOOPING", "IPDT", "IP_DEVICE_TRACKING"},
     "SECURITY"},
    {{"LINK", "LINEPROTO", "PORTS", "IFSTATE", "INTERFACE", "IF", "IFMGR", "PHY", "PM", "TRANSCEIVER",
      "GBIC", "SFP", "SFF8472", "LOOPBACK_INTERFACE", "LOOPBACK"},
     "INTERFACE"},
    {{"SPANTREE", "STP", "MSTP", "RSTP", "PVST", "RPVST", "PORTFAST", "BPDUGUARD", "BPDU_GUARD",
      "ROOTGUARD", "ROOT_GUARD", "LOOPGUARD", "LOOP_GUARD"},
     "SPANNING_TREE"},
    {{"ETHCHNL", "PAGP", "LACP", "PORT_CHANNEL", "ETHERCHANNEL", "BUNDLE", "AGGR", "LAG",
      "PORT_AGGREGATION_PROTOCOL"},
     "LACP"},
    {{"CDP", "LLDP", "LLDPD"}, "CDP_LLDP"},
    {{"VLAN", "VTP", "DTP", "VLAN_MGR", "VLANS"}, "VLAN"},
    {{"PORT_SECURITY", "PORT-SECURITY", "PORTSEC", "PSECURE"}, "PORT_SECURITY"},
    {{"UDLD", "UNIDIRECTIONAL_LINK_DETECTION"}, "UDLD"},
    {{"MAC", "MAC_MOVE", "MAC_FLAP", "MAC_NOTIFICATION", "SW_MATM", "MATM", "L2FM"}, "MAC_ADDRESS"},
    {{"ARP", "ARP_SECURITY"}, "ARP"},
    {{"IP", "IPV4", "IPROUTING", "IP_ROUTING"}, "IP"},
    {{"IPV6", "IPV6_ROUTING"}, "IPV6"},
    {{"RELOAD", "BOOT"}, "RELOAD"},
    {{"CRASHINFO", "CRASH", "CORE", "EXCEPTION"}, "CRASH"},
    {{"MEMORY", "MEM", "MALLOC"}, "MEMORY"},
    {{"CPU", "CPUHOG", "CPURISINGTHRESHOLD"}, "CPU"},
    {{"BGP", "BGP-3", "BGP-4", "BGP-5"}, "BGP"},
    {{"OSPF", "OSPFV2", "OSPFV3", "OSPF-3", "OSPF-4", "OSPF-5"}, "OSPF"},
    {{"EIGRP", "DUAL"}, "EIGRP"},
    {{"RIP", "RIPV2", "RIPNG"}, "RIP"},
    {{"ISIS", "IS-IS", "CLNS"}, "ISIS"},
    {{"HSRP", "VRRP", "GLBP", "FHRP"}, "FHRP"},
    {{"ROUTING", "ROUTE", "RPD", "ROUTING_PROTOCOL_DAEMON"}, "ROUTING"},
    {{"MULTICAST", "IPMULTICAST", "PIM", "IGMP", "MSDP", "MCAST"}, "MULTICAST"},
    {{"MPLS", "LDP", "RSVP", "MPLS_LDP", "MPLS_TE"}, "MPLS"},
    {{"BFD", "BIDIRECTIONAL_FORWARDING_DETECTION"}, "BFD"},
    {{"PWR", "POWER", "PSU", "POWER_SUPPLY"}, "POWER"},
    {{"TEMP", "TEMPERATURE", "ENV", "ENVIRONMENTAL", "ENVMON"}, "TEMPERATURE"},
    {{"FAN", "FANS", "FAN_TRAY"}, "FAN"},
    {{"HW", "HARDWARE", "MODULE", "CARD", "SLOT", "C6KPWR", "FABRIC", "CHASSIS", "CHASSISD", "FRU",
      "DCD", "DEVICE_CONTROL_DAEMON", "CHASSIS_DAEMON"},
     "HARDWARE"},
    {{"REDUNDANCY", "RF", "HA", "HIGHAVAILABILITY"}, "REDUNDANCY"},
    {{"STACK", "STACKMGR", "STACK_MGR"}, "STACK"},
    {{"QOS", "QOSMGR", "POLICE", "SHAPE", "WRED", "CBQOS"}, "QOS"},
    {{"STORM_CONTROL", "STORM-CONTROL", "STORM_CTRL"}, "STORM_CONTROL"},
    {{"NETFLOW", "FLOW", "IPFLOW", "FLOW_MONITOR"}, "NETFLOW"},
    {{"SPAN", "RSPAN", "ERSPAN", "MONITOR"}, "SPAN"},
    {{"IPSEC", "ISAKMP", "IKE", "CRYPTO", "IKEV2"}, "IPSEC"},
    {{"VPN", "SSLVPN", "WEBVPN", "ANYCONNECT"}, "VPN"},
    {{"ASA", "FIREWALL", "FW", "FWSM", "PIX", "RT_FLOW", "FLOW_SESSION"}, "FIREWALL"},
    {{"NAT", "PAT", "XLATE"}, "NAT"},
    {{"ZONE", "ZBFW", "ZFW", "ZONE_FW"}, "ZONE_FIREWALL"},
    {{"DHCP", "DHCPD", "DHCP_SNOOP"}, "DHCP"},
    {{"DNS", "DNSD", "DOMAIN", "DNS_CLIENT"}, "DNS"},
    {{"NTP", "SNTP", "NTPD", "NTPQ"}, "TIME_SYNC"},
    {{"PTP", "IEEE1588"}, "PTP"},
    {{"JOB", "SCHEDULER", "EEM", "TCL"}, "JOB_SCHEDULER"},
    {{"ACTIVATE", "DNA", "CLOUD", "VIPTELA", "SDWAN", "MERAKI"}, "CLOUD"},
    {{"HTTP", "HTTPS", "WEBUI", "WEB"}, "WEB_SERVER"},
    {{"FTP", "TFTP", "SCP", "SFTP"}, "FILE_TRANSFER"},
    {{"DOT11", "WLAN", "WIRELESS", "CAPWAP", "LWAPP"}, "WIRELESS"},
    {{"WLC", "WCS", "WLANCM"}, "WIRELESS_CONTROLLER"},
    {{"SW", "SWITCH", "SWITCHING"}, "SWITCHING"},
    {{"MFIB", "CEF", "FIB"}, "FORWARDING"},
    {{"MGD", "MANAGEMENT_DAEMON"}, "MANAGEMENT"},
    {{"MOBILITY", "MOBILITYD"}, "MOBILITY"},
    {{"LOCATION", "LOCATIOND"}, "LOCATION"},
    {{"AIRGROUP"}, "AIRGROUP"},
    {{"AMON", "AP_MONITOR"}, "AP_MONITORING"},
    {{"PACKET_CAPTURE", "PCAP"}, "PACKET_CAPTURE"},
    {{"VOIP", "VOICE", "CME", "CUCM", "CALLMANAGER"}, "VOIP"},
    {{"SIP", "H323", "MGCP", "SCCP"}, "VOIP_SIGNALING"},
    {{"SF-IMS", "SF_IMS", "SFIMS", "IMS", "CSM", "CSMEVT", "CSMEVENTSERVER"}, "VOIP_IMS"},
    {{"IOSXE_INFRA", "IOSXE-INFRA", "PLATFORM_FEP"}, "IOS_INFRASTRUCTURE"},
    {{"FMC-AUDIT", "FMC_AUDIT", "FIREPOWER"}, "FMC_AUDIT"},
    {{"ERRDISABLE", "ERR_DISABLE"}, "ERROR_DISABLE"},
};

// These seven lists are checked exactly against the upper-cased subsystem in the order they
// appear. The FMC-AUDIT, FTD and ASA tests fall between the security and routing lists.
const std::vector<std::string_view> interfaceEventWords = {"LINK", "LINEPROTO", "ETHCHNL", "PORT_SECURITY",
                                                           "SPANTREE", "VLAN"};
const std::vector<std::string_view> systemEventWords = {"SYS", "RELOAD", "PLATFORM", "KERNEL", "SUPERVISOR"};
const std::vector<std::string_view> securityEventWords = {"SEC", "LOGIN", "AUTH", "AAA", "SSH", "SNMP"};
const std::vector<std::string_view> routingEventWords = {"BGP", "OSPF", "EIGRP", "RIP", "ISIS", "HSRP", "VRRP"};
// Short and long forms are both listed because matching is exact, for example PWR and POWER, TEMP
// and TEMPERATURE.
const std::vector<std::string_view> environmentalEventWords = {"PWR", "FAN", "TEMP", "ENV", "POWER", "TEMPERATURE"};
const std::vector<std::string_view> qosEventWords = {"QOS", "POLICE", "SHAPE", "WRED"};
const std::vector<std::string_view> hardwareEventWords = {"HW", "MODULE", "CARD", "SLOT"};

// down is tested first, so a message containing both words, such as "went down, now up", reads as
// interface_down.
const std::vector<WordRow> interfaceEventRules = {
    {{"down"}, "interface_down"},
    {{"up"}, "interface_up"},
};

// A message that contains both config and reload gives configuration_change.
const std::vector<WordRow> systemEventRules = {
    {{"config"}, "configuration_change"},
    {{"reload", "restart"}, "system_restart"},
    {{"emergency", "critical"}, "system_critical"},
};

// page view keeps its inner blank. login comes first, so a login message that also mentions save
// is fmc_authentication.
const std::vector<WordRow> fmcAuditEventRules = {
    {{"login"}, "fmc_authentication"},
    {{"page view"}, "fmc_navigation"},
    {{"create", "add", "new"}, "fmc_create"},
    {{"save", "update", "modify", "edit"}, "fmc_modify"},
    {{"delete", "remove"}, "fmc_delete"},
    {{"deploy", "task", "completion"}, "fmc_system"},
};

// Connection and session words are tested before denied and drop, so "connection denied" gives
// asa_connection. The ipsec words precede plain vpn.
const std::vector<WordRow> asaEventRules = {
    {{"ipsec", "crypto", "tunnel"}, "vpn_ipsec"},
    {{"ike", "isakmp"}, "vpn_ike"},
    {{"vpn"}, "vpn_general"},
    {{"connection", "session"}, "asa_connection"},
    {{"denied", "drop"}, "asa_denied"},
    {{"permit", "built"}, "asa_permitted"},
    {{"failover"}, "asa_failover"},
    {{"nat", "xlate"}, "asa_nat"},
};

// The same ordering applies as in the ASA rows: "flow denied" gives ftd_connection, because flow
// sits in the connection row, which precedes the denied row.
const std::vector<WordRow> ftdEventRules = {
    {{"ipsec", "crypto", "tunnel"}, "vpn_ipsec"},
    {{"ike", "isakmp"}, "vpn_ike"},
    {{"vpn"}, "vpn_general"},
    {{"connection", "session", "flow"}, "ftd_connection"},
    {{"denied", "drop", "block"}, "ftd_denied"},
    {{"permit", "allow", "built"}, "ftd_permitted"},
    {{"intrusion", "attack", "malware"}, "ftd_threat"},
    {{"ssl", "tls", "decrypt"}, "ftd_ssl"},
    {{"nat", "xlate", "translation"}, "ftd_nat"},
    {{"failover", "standby", "active"}, "ftd_failover"},
    {{"interface", "outside", "inside"}, "ftd_interface"},
    {{"auth", "login", "aaa"}, "ftd_authentication"},
    {{"route", "routing", "bgp", "ospf"}, "ftd_routing"},
    {{"acl", "access-list", "policy"}, "ftd_policy"},
    {{"fsm", "state", "correlator"}, "ftd_state"},
    {{"proxy", "inspect"}, "ftd_inspection"},
};

}  // namespace syslog_receiver
