// The service family's static tables: IP protocol names, detection protocol
// class names and the two bit-conversion tables between the 256-bit class set
// and the 320-bit application-id set. The conversion tables are deliberately
// not inverse of each other; each direction uses its own.

#include "transobj7/srvobj7.h"

// The position in the array is the IP protocol number, so a name is read straight by index: 6
// gives "TCP", 17 gives "UDP", 50 gives "IPSEC-ESP". An entry added or dropped in the middle
// shifts the names of the numbers after it; the trailing comments give the number of the first
// name in their row as a check. The array ends at 127 while the protocol field of an IP header
// reaches 255, so a number such as 132 must be caught before indexing. Names are not unique:
// "IDPR-CMT" stands at 38 and 39, and a search from the front finds 38.
const char* const T7IPProtocolNames[128] = {
    "ALLIP", "ICMP", "IGMP", "GGP", "IP-ENCAP", "ST",  // 0
    "TCP", "UCL", "EGP", "IGP", "BNN-RCC-MON", "NVP-II",  // 6
    "PUP", "ARGUS", "EMCON", "XNET", "CHAOS", "UDP",  // 12
    "MUX", "DCN-MEAS", "HMP", "RPM", "XNS-IDP", "TRUNK-1",  // 18
    "TRUNK-2", "LEAF-1", "LEAF-2", "RDP", "IRTP", "ISO-TP4",  // 24
    "NETBLT", "MFE-NSP", "MERIT-INP", "SEP", "3PC", "IDPR",  // 30
    "XTP", "DDP", "IDPR-CMT", "IDPR-CMT", "IL", "IPV6",  // 36
    "SDRP", "SIP-SR", "SIP-FRAG", "IDRP", "RSVP", "GRE",  // 42
    "MHRP", "BNA", "IPSEC-ESP", "IPSEC-AH", "I-NSLP", "SWIPE",  // 48
    "NHRP", "IMOBILE-IP", "", "SKIP", "IPV6-ICMP", "IPV6-NONEXT",  // 54
    "IPV6-OPTS", "", "CFTP", "", "SAT-EXPAK", "KRYPTOLAN",  // 60
    "RVD", "IPPC", "", "SAT-MON", "VISA", "IPCV",  // 66
    "CPNX", "CPHB", "WSN", "PVP", "BR-SAT-MON", "SUN-ND",  // 72
    "WB-MON", "WB-EXPAK", "ISO-IP", "VMTP", "SECURE-VMTP", "VINES",  // 78
    "TTP", "NSFNET-IGP", "DGP", "TCF", "IGRP", "OSFPIGP",  // 84
    "SPRITE-RPC", "LARP", "MTP", "AX.25", "IPIP", "MICP",  // 90
    "SCC-SP", "ETHERIP", "ENCAP", "", "GMTP", "",  // 96
    "", "PIM", "", "", "", "",  // 102
    "IPCOMP", "", "", "", "VRRP", "",  // 108
    "", "", "", "", "", "",  // 114
    "", "", "", "", "", "",  // 120
    "", "",  // 126
};

// Indexed by detection class number. The 256 entries cover the full range of an unsigned 8-bit
// number, so such an index cannot run past the end. The part before the first hyphen groups the
// classes, as in "STD-HTTP" at 23. Code that splits a name there must stop at the first hyphen,
// since "STD-DIRECT-DOWNLOAD" at 24 has a second one, and must cope with "Unknown" at 0 and
// "JOOST" at 44, which have none. Entries 235 to 255 are single functions of messengers that also
// have a class of their own lower down: "IM-MSN" is 15, "IM-MSN_AUDIO" is 255.
const char* const T7DetectProtocolNames[256] = {
    "Unknown", "P2P-BITTORRENT", "P2P-EDONKEY", "P2P-FASTTRACK", "P2P-GNUTELLA",  // 0
    "P2P-WINMX", "P2P-DIRECTCONNECT", "P2P-APPLEJUICE", "P2P-SOULSEEK", "P2P-ARES",  // 5
    "P2P-FREENET", "P2P-MUTE", "P2P-XDCC", "P2P-SKYPE", "VOIP-SIP",  // 10
    "IM-MSN", "IM-YAHOO", "IM-OSCAR", "IM-IRC", "P2P-UNENCRYPED-JABBER",  // 15
    "P2P-ORB", "P2P-SLINGBOX", "P2P-VCAST", "STD-HTTP", "STD-DIRECT-DOWNLOAD",  // 20
    "STD-POP", "STD-SMTP", "STD-IMAP", "STD-USENET", "STD-FTP",  // 25
    "STD-DNS", "STREAM-RTSP", "P2P-FILETOPIA", "P2P-MANOLITO", "P2P-IMESH",  // 30
    "TUN-SSL", "STREAM-FLASH", "STREAM-MMS", "STREAM-MPEG", "STREAM-QUICKTIME",  // 35
    "P2P-PANDO", "TUN-OPENVPN", "TUN-IPSEC", "TUN-GRE", "JOOST",  // 40
    "VOIP-H323", "STREAM-WINDOWSMEDIA", "STREAM-REALMEDIA", "STREAM-TVANTS", "STREAM-SOPCAST",  // 45
    "STREAM-TVUPLAYER", "STREAM-PPSTREAM", "STREAM-PPLIVE", "VOIP-IAX", "TUN-VTUN",  // 50
    "VOIP-MGCP", "IM-GADUGADU", "STREAM-ZATTOO", "P2P-WINNY", "IM-QQ",  // 55
    "STREAM-QQLIVE", "STREAM-FEIDIAN", "TUN-SSH", "IM-POPO", "P2P-THUNDER",  // 60
    "STREAM-UUSEE", "STD-VNC", "STD-ICMP", "STD-DHCP", "STD-IGMP",  // 65
    "STD-EGP", "GAME-STEAM", "GAME-HALFLIFE2", "GAME-XBOX", "TUN-SOFTETHER",  // 70
    "STREAM-SCTP", "STD-SMB", "STD-TELNET", "STD-NTP", "STD-NFS",  // 75
    "P2P-OFF", "STREAM-RTP", "TUN-TOR", "STD-SSDP", "GAME-WORLDOFWARCRAFT",  // 80
    "STREAM-AVI", "TUN-VPN_X", "TUN-HAMACHI_VPN", "VOIP-SKINNY", "STD-CITRIX",  // 85
    "STREAM-OGG", "IM-PALTALK", "STREAM-MOVE", "STD-POSTGRES", "STD-OSPF",  // 90
    "STD-BGP", "GAME-QUAKE", "GAME-SECONDLIFE", "STD-MYSQL", "GAME-BATTLEFIELD",  // 95
    "STD-PCANYWHERE", "STD-RDP", "STD-SNMP", "STREAM-KONTIKI", "STREAM-ICECAST",  // 100
    "STREAM-SHOUTCAST", "GAME-QQGAME", "STREAM-VEOHTV", "GAME-LIVELY", "P2P-OPENFT",  // 105
    "TUN-IP_IN_IP", "TUN-GTP", "STD-RADIUS", "STREAM-PANDORA", "STD-STUN",  // 110
    "STD-SYSLOG", "STD-TDS", "STD-NETBIOS", "STD-MDNS", "STD-IPP",  // 115
    "STD-LDAP", "GAME-WARCRAFT3", "STD-XDMCP", "VOIP-OOVOO", "IM-HTTP_GOOGLE_TALK",  // 120
    "VOIP-ISKOOT", "VOIP-FRING", "STD-MAPI", "VOIP-GENVOICE", "TUN-L2TP",  // 125
    "STD-ISAKMP", "VOIP-RTCP", "STREAM-IPTV", "STD-TFTP", "BUSI-MSSQL",  // 130
    "TUN-PPP", "TUN-PPTP", "P2P-STEALTHNET", "BUSI-SAP", "STD-ICMPV6",  // 135
    "TUN-YOURFREEDOM", "TUN-VOIPSWITCH", "STD-DHCPV6", "IM-MEEBO", "STREAM-FUNSHION",  // 140
    "STD-AFP", "P2P-AIMINI", "VOIP-TRUPHONE", "GAME-CLUBPENGUIN", "GAME-FLORENSIA",  // 145
    "VOIP-TEAMSPEAK", "GAME-MAPLESTORY", "STREAM-OSH", "GAME-PS3", "GAME-DOFUS",  // 150
    "GAME-WII", "TUN-IPSEC_UDP", "GAME-WORLD_OF_KUNG_FU", "GAME-FIESTA", "GAME-SPLASHFIGHTER",  // 155
    "STD-HTTP_ACTIVESYNC", "IM-JABBER_NIMBUZZ", "GAME-CROSSFIRE", "VOIP-TUNNELVOICE", "MOBILE-WAP_WSP",  // 160
    "MOBILE-WAP_WTP_WSP", "MOBILE-WAP_WTLS", "IM-MULTIMEDIA_MESSAGING", "GAME-GUILDWARS", "GAME-ARMAGETRON",  // 165
    "MOBILE-BLACKBERRY", "GAME-RFACTOR", "STREAM-RDT", "STD-TEAMVIEWER", "GAME-GAMEKIT",  // 170
    "MOBILE-NETMOTION", "BUSI-ULTRABAC", "STD-TEREDO", "STREAM-SPOTIFY", "IM-IMPLUS",  // 175
    "P2P-ANTSP2P", "VOIP-VIBER", "VOIP-TANGO", "VOIP-IPLAYER", "BUSI-JBK3K",  // 180
    "MOBILE-OPERAMINI", "MOBILE-BOLT", "TUN-ULTRASURF", "VOIP-SCYDO", "IM-WHATSAPP",  // 185
    "BUSI-WEBEX", "STREAM-NETFLIX", "P2P-MOJO", "IM-IMO", "BUSI-GOTOMEETING",  // 190
    "VOIP-FICALL", "", "", "", "",  // 195
    "", "", "", "", "",  // 200
    "", "", "", "", "",  // 205
    "", "", "", "", "",  // 210
    "", "", "", "", "",  // 215
    "", "", "", "", "",  // 220
    "", "", "", "", "",  // 225
    "", "", "", "", "",  // 230
    "IM-GOOGLE_TALK_FILETRANSFER", "IM-GOOGLE_TALK_AUDIO", "IM-JABBER_FILETRANSFER", "IM-JABBER_AUDIO", "IM-SKYPE_OUT",  // 235
    "IM-SKYPE_AUDIO", "IM-PALTALK_AUDIO", "IM-PALTALK_FILETRANSFER", "IM-GG_AUDIO", "IM-GG_FILETRANSFER",  // 240
    "IM-IRC_FILETRANSFER", "IM-OSCAR_AUDIOVIDEO", "IM-OSCAR_AUDIO", "IM-OSCAR_PICTURETRANSFER", "IM-OSCAR_FILETRANSFER",  // 245
    "IM-YAHOO_VIDEO", "IM-YAHOO_FILETRANSFER", "IM-YAHOO_AUDIO", "IM-MSN_VIDEO", "IM-MSN_FILETRANSFER",  // 250
    "IM-MSN_AUDIO",  // 255
};

// The index is a bit number in one set and the value is the bit number in the other: entry 23
// holds 19, entry 28 holds 229. A 0 fills the slots without a counterpart, and the table alone
// cannot tell this from a mapping to bit 0, so a conversion loop has to decide what 0 means before
// it sets a bit. No other value occurs twice, so two different bits never merge into one except at
// 0. With 256 entries, bits 256 to 319 of the larger set cannot be used as an index here.
const int T7DetectBitUpTable[256] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 13, 0,  // 0
    0, 0, 11, 0, 0, 0, 0, 19, 0, 20, 21, 22, 229, 24, 25, 26,  // 16
    0, 0, 0, 30, 0, 32, 0, 0, 0, 0, 37, 0, 0, 40, 0, 0,  // 32
    0, 0, 0, 0, 0, 0, 0, 50, 0, 0, 0, 0, 0, 0, 57, 0,  // 48
    0, 0, 0, 0, 63, 0, 0, 0, 0, 0, 0, 0, 71, 72, 73, 74,  // 64
    0, 75, 0, 77, 0, 0, 0, 0, 82, 0, 0, 0, 0, 0, 0, 89,  // 80
    0, 0, 0, 0, 0, 95, 96, 0, 0, 0, 0, 0, 0, 0, 0, 101,  // 96
    102, 0, 103, 104, 0, 106, 107, 108, 109, 0, 111, 0, 0, 0, 0, 114,  // 112
    0, 115, 116, 117, 0, 118, 119, 120, 121, 0, 0, 0, 0, 0, 127, 0,  // 128
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 144
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 160
    0, 156, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 176
    0, 0, 0, 0, 0, 0, 0, 0, 176, 0, 178, 0, 0, 181, 182, 183,  // 192
    0, 184, 185, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 208
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 224
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 240
};

// Leads back from the values of T7DetectBitUpTable for most bits: up 23 gives 19 and down 19 gives
// 23, up 28 gives 229 and down 229 gives 28. Some bits do not return to where they began: up 62
// gives 57 but down 57 gives 72, up 177 gives 156 but down 156 gives 187, and up 200 gives 176 but
// down 176 gives 0. Generating one table by inverting the other would therefore change results,
// and an edit to one does not carry over to the other. Here too, 0 fills the unmapped slots.
const int T7DetectBitDownTable[256] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 18, 0, 0, 13, 0,  // 0
    0, 0, 0, 23, 25, 26, 27, 0, 29, 30, 31, 0, 0, 0, 35, 0,  // 16
    37, 0, 0, 0, 0, 42, 0, 0, 45, 0, 0, 0, 0, 0, 0, 0,  // 32
    0, 0, 55, 0, 0, 0, 0, 0, 0, 72, 0, 0, 0, 0, 0, 68,  // 48
    0, 0, 0, 0, 0, 0, 0, 76, 77, 78, 79, 81, 0, 83, 0, 0,  // 64
    0, 0, 88, 0, 0, 0, 0, 0, 0, 95, 0, 0, 0, 0, 0, 101,  // 80
    102, 0, 0, 0, 0, 111, 112, 114, 115, 0, 117, 118, 119, 120, 0, 122,  // 96
    0, 0, 127, 129, 130, 131, 133, 134, 135, 136, 0, 0, 0, 0, 0, 142,  // 112
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 128
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 187, 0, 0, 0,  // 144
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 160
    0, 0, 202, 0, 0, 205, 206, 207, 209, 210, 0, 0, 0, 0, 0, 0,  // 176
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 192
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 208
    0, 0, 0, 0, 0, 28, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 224
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 240
};
