#!/usr/bin/python3
# Writes the demo's scenarios: a week of a branch office for rsim (an R-Series
# firewall) and tsim (a T-Series gateway). Deterministic; run from the top of
# the source tree after changing it: tests/sim/road/make-branch-office.py
# (an argument names another folder for the two files).
import base64, json, os, random, struct, sys, zlib
out = sys.argv[1] if len(sys.argv) > 1 else "tests/sim/road"
random.seed(34)
# Property bits: 4 encrypted, 8 tunneling, 0x200 browser based, 0x400 client
# application, 4096 SaaS / IaaS. Risk 0 to 4.
B, C, S = 0x200, 0x400, 4096
apps = [  # id, parent, name, category, risk, properties, description
 (1,0,"Web Browsing Base",14,1,B,"Plain web traffic"),
 (2,0,"HTTPS Browsing",14,1,B|4,"Encrypted web traffic"),
 (10,0,"Mail",13,2,C|4,"Mail protocols"),
 (11,10,"IMAP",13,2,C,"Mail retrieval"),
 (12,10,"SMTP",13,2,C,"Mail delivery"),
 (13,0,"Webmail Portal",13,2,B|4|S,"Mail in the browser"),
 (20,0,"File Sharing",9,3,B|S,"Cloud storage"),
 (21,20,"Drive Sync",9,4,C|S|1,"Desktop sync client"),
 (22,0,"Backup Service",9,2,C,"Off-site backup"),
 (30,0,"DNS",1,1,0,"Name service"),
 (31,0,"NTP",1,1,0,"Time service"),
 (32,0,"LDAP",1,1,0,"Directory access"),
 (33,0,"Kerberos",1,1,0,"Network login"),
 (40,0,"SIP",3,2,C,"Voice over IP signalling"),
 (41,0,"Video Meeting",4,2,C|4|S,"Video conferences"),
 (42,0,"Screen Sharing",4,3,C|4,"Desktop sharing in meetings"),
 (50,0,"Team Chat",5,2,C|4|S,"Instant messaging for teams"),
 (60,0,"Video Streaming",6,2,B,"On-demand video"),
 (61,0,"Music Streaming",6,2,B,"Streamed music"),
 (62,0,"Internet Radio",6,1,B,"Radio stations"),
 (70,0,"HTTP Proxy",7,3,8,"Proxied web"),
 (71,70,"Proxy Tunnel",8,4,8,"Tunnel through the proxy"),
 (72,0,"Anonymizer",7,4,8|B,"Hides the user's address"),
 (80,0,"SSH",15,3,C|4,"Secure shell"),
 (81,0,"Remote Desktop",15,3,C|4,"Remote desktop sessions"),
 (82,0,"Remote Support",15,4,C|4|S,"Remote support tool"),
 (90,0,"Social Network",16,3,B|4,"Social network site"),
 (91,0,"Photo Sharing",16,2,B|4,"Photo community"),
 (100,0,"Blog Posting",17,2,B,"Posting to blogs and forums"),
 (110,0,"OS Update",18,1,C,"Operating system updates"),
 (111,0,"Antivirus Update",18,1,C,"Signature updates"),
 (120,0,"CRM Suite",12,2,B|4|S,"Customer relations"),
 (121,0,"ERP Client",12,2,C,"Enterprise resource planning"),
 (122,0,"Office Online",12,2,B|4|S,"Documents in the browser"),
 (130,0,"BitTorrent",2,4,0,"Peer-to-peer file sharing"),
 (140,0,"Online Games",10,3,C,"Browser and client games"),
 (150,0,"Mobile Apps",11,2,C,"Traffic of phone apps"),
 (160,0,"E-Learning",19,1,B|S,"Course platform"),
]
# Protocols that carry applications: SSL (the protocol the application-risk
# report asks about) and the plain network services.
protocols = [(1007,0,"SSL",1,1,4,"Secure Sockets Layer")]
# The applications whose traffic goes over SSL.
ssl_apps = [a[0] for a in apps if a[5] & 4 and a[0] not in (10, 42)]
appid = ["# application ids"] + ["%d|%d|0|0|0|0|%s|%d|%d|%d||%s|0|0||0" % (i,p,n,c,r,pr,d) for (i,p,n,c,r,pr,d) in apps + protocols]
first = ["anna","ben","chloe","david","emma","felix","greta","hugo","ida","jonas","kira","leon","mia","nils","olga","paul","rosa","sven","tina","uwe","vera","yuki","zoe","omar","lena","max","sara","tim","eva","jan"]
last = ["meyer","schmidt","fischer","weber","wagner","becker","hoffmann","koch","richter","klein","wolf","neumann","braun","krause"]
users = ["alice","bob","carol"]
for f in first:
    for l in last:
        if len(users) >= 320: break
        users.append(f + "." + l)
def pareto(n, scale):
    vals = sorted((int(scale / (k + 1) ** 0.9 * random.uniform(0.7, 1.3)) + 1 for k in range(n)), reverse=True)
    return vals
# bytes in kB over a week, sessions
appw = {a[2]: w for a, w in zip(apps, pareto(len(apps), 48000000000))}
tables = {}
appid_of = {a[2]: a[0] for a in apps}
tables["app"] = ["%d|%d|%d" % (appid_of[n], b, max(1, b // 900000)) for n, b in sorted(appw.items(), key=lambda x: -x[1])]
ub = pareto(len(users), 9000000000)
rest = users[3:]
random.shuffle(rest)
users[3:] = rest
tables["user"] = ["%s|%d|%d" % (u, b, max(1, b // 700000)) for u, b in zip(users, ub)]
ssl_share = sum(appw[a[2]] for a in apps if a[0] in ssl_apps)
tables["proto"] = ["%d|%d|%d" % (i, b, b // 700000) for i, b in ((1007, ssl_share), (appid_of["Web Browsing Base"], appw["Web Browsing Base"]), (appid_of["DNS"], appw["DNS"]), (appid_of["NTP"], appw["NTP"]), (appid_of["LDAP"], appw["LDAP"]), (appid_of["Kerberos"], appw["Kerberos"]))]
cats = {}
for (i,p,n,c,r,pr,d) in apps: cats[c] = cats.get(c, 0) + appw[n]
catnames = ["Uncategorized","Standard Network","File Sharing P2P","VOIP","Conferencing","Instant Messaging","Media Streaming","Proxies and Anonymizers","Tunneling","File Storage and Backup","Games","Mobile","Business","EMail","Web Browsing","Remote Access","Social Networking","Web Posting","Software Update","Learning Management Systems"]
tables["cat"] = ["%d|%d|%d" % (c, b, max(1, b // 900000)) for c, b in sorted(cats.items(), key=lambda x: -x[1])]
risk = {}
for (i,p,n,c,r,pr,d) in apps: risk[r] = risk.get(r, 0) + appw[n]
tables["risk"] = ["%d|%d|%d" % (r, b, max(1, b // 900000)) for r, b in sorted(risk.items())]
urlcats = [7, 26, 46, 1, 10, 48, 20, 14, 8, 23, 47, 40, 18, 37]
# The web, the hosts and the countries carry the same week's traffic.
total = sum(appw.values())
sessions = sum(max(1, b // 900000) for b in appw.values())
def shares(n, part):
    vals = pareto(n, 1000000)
    return [int(part * v / sum(vals)) for v in vals]
tables["urlcats"] = ["%d|%d|%d" % (c, b, b // 400000) for c, b in zip(urlcats, shares(len(urlcats), total * 0.45))]
domains = ["intranet.branch.example","mail.example.com","search.example","news.example.org","video.example.net","crm.example.com","erp.example.com","office.example.com","update.example.com","chat.example.net","social.example","shop.example","travel.example.org","bank.example","learn.example.edu","weather.example","maps.example","music.example.net","radio.example.org","games.example"]
tables["domain"] = ["%s|%d|%d" % (c, b, b // 300000) for c, b in zip(domains, shares(len(domains), total * 0.4))]
tables["target"] = ["%s|%d|%d" % (c, b, b // 1200000) for c, b in zip(["192.0.2.10","192.0.2.25","198.51.100.7","198.51.100.80","203.0.113.5","203.0.113.44","192.0.2.200","198.51.100.9"], shares(8, total * 0.3))]
tables["src"] = ["10.20.%d.%d|%d|%d" % (k // 40 + 1, k % 40 + 10, b, b // 800000) for k, b in enumerate(shares(40, total * 0.35))]
tables["geosrc"] = ["%d|%d|%d" % (c, total * f, sessions * f) for c, f in ((55, 0.86), (225, 0.08), (162, 0.04), (110, 0.015))]
tables["geodst"] = ["%d|%d|%d" % (c, total * f, sessions * f) for c, f in ((55, 0.41), (225, 0.33), (98, 0.11), (162, 0.08), (110, 0.04), (73, 0.02))]
tables["agent"] = ["2-Mozilla/5.0 (Windows NT 10.0; Win64; x64)|31000000|200000","2-Mozilla/5.0 (Macintosh)|6100000|40000","1-Mozilla/5.0 (X11; Linux x86_64)|2200000|15000","110-Update Agent/3.1|1900000|800"]
tables["content"] = ["20|41000000|310", "21|9000000|400", "122|3000000|40"]
tables["reputation"] = ["botnet-c2.example|41|7", "spyware-beacon.example|12|3", "malware-drop.example|5|2"]
tables["ips"] = ["1004|0|52", "1002|0|37", "1007|0|30", "1001|0|9", "1006|0|4", "1003|0|3", "1005|0|2"]  # most hits first
tables["atd"] = ["f1|0|3", "f2|0|1"]
tables["virus"] = ["EICAR-Test|0|5", "Trojan.Downloader.Gen|0|2", "W97M.Macro.Agent|0|2"]
props = {}
for (i,p,n,c,r,pr,d) in apps:
    for bit in range(13):
        if pr & (1 << bit): props[1 << bit] = props.get(1 << bit, 0) + appw[n]
tables["appProp"] = ["%d|%d|%d" % (k, b, max(1, b // 900000)) for k, b in sorted(props.items(), key=lambda x: -x[1])]
tables["dst"] = ["192.0.2.10|4000000|800", "198.51.100.7|2100000|300"]
# The VPN week, one remote-access session at a time: the client, the
# operating system and the user tables are sums over the same sessions, and
# each site-to-site tunnel's availability is its time up over the week.
week = 7 * 24 * 3600
vpn_users = ["alice", "bob"] + users[3:21]
client_oses = {"VPN Client 5.2": ["Windows 10"] * 3 + ["macOS"], "VPN Client 5.0": ["Windows 10"],
               "Mobile VPN 2.1": ["iOS", "Android"]}
sessions_c2s = []  # user, client, os, seconds, kB in, kB out
for client, n in (("VPN Client 5.2", 61), ("VPN Client 5.0", 7), ("Mobile VPN 2.1", 12)):
    for _ in range(n):
        seconds = random.randint(600, 2 * 3600) if client.startswith("Mobile") else random.randint(1800, 3 * 3600)
        sessions_c2s.append((random.choice(vpn_users), client, random.choice(client_oses[client]), seconds,
                             seconds * random.randint(3, 12), seconds * random.randint(8, 30)))
def vpn_sums(field):
    sums = {}
    for session in sessions_c2s:
        row = sums.setdefault(session[field], [0, 0, 0, 0])
        row[0] += session[3]
        row[1] += 1
        row[2] += session[4]
        row[3] += session[5]
    return ["%s|%d|%d|%d|%d" % (name, *row) for name, row in sorted(sums.items(), key=lambda x: (-x[1][0], x[0]))]
# Each tunnel's outages in seconds; a tunnel comes back as a new session.
outages = {"HQ-Branch": [302], "Branch-Datacenter": [], "Branch-Backup": [11520, 5414]}
tunnel_kb = {"HQ-Branch": (21000000, 34000000), "Branch-Datacenter": (9200000, 15100000), "Branch-Backup": (5100000, 800000)}
vpn = {
 "c2sclients": vpn_sums(1),
 "c2soses": vpn_sums(2),
 "c2susers": vpn_sums(0),
 "s2stunnels": ["%s|%d|%d|%d|%d" % (t, week - sum(o), len(o) + 1, *tunnel_kb[t]) for t, o in outages.items()],
 "availability": ["%s|%d" % (t, round((week - sum(o)) * 100000 / week)) for t, o in outages.items()],
}
# The figures above are kilobytes; the appliance counts bytes.
for section, rows in vpn.items():
    if section != "availability":
        vpn[section] = ["|".join(f[:3] + [str(int(x) * 1000) for x in f[3:]]) for f in (r.split("|") for r in rows)]
# What the firewall says about itself (the status page): model, serial
# number, clock, firmware, the management centre that runs it; its identity
# with cluster and range. scripts/demo sets the clock to the time of the run.
rs = {"boxinfo": ["appliance=R400", "serialnumber=RS-40217", "systime=2026-12-17 06:00:00", "release_info=Kovar GWAY-6.2.0.1 build 42",
                  "mc_managed=yes", "mc_address=198.51.100.2", "uptime=1209600"],
      "showinfo": ["NAME=Branch Office Firewall", "CLUSTER=Branch office", "RID=1", "LOCATION=Branch office, 2nd floor", "CONTACT=netops@branch.example"],
      "appid": appid, "tables": tables, "vpn": vpn,
      "protocols": {"1007": ssl_apps},
      "tiles": ["000001","000002","000003","000010"]}
json.dump(rs, open(os.path.join(out, "branch-office.rsim.json"), "w"), indent=1)
# The T-Series gateway stands at the edge of the branch's guest and
# warehouse network: fewer users, other applications, a week of its own.
random.seed(71)
edge_order = ["Video Streaming", "HTTPS Browsing", "Social Network", "Mobile Apps", "Music Streaming", "Web Browsing Base",
              "OS Update", "Photo Sharing", "Webmail Portal", "Team Chat", "Online Games", "DNS", "Internet Radio",
              "Office Online", "NTP", "BitTorrent", "Anonymizer", "Remote Support"]
edge_apps = [next(a for a in apps if a[2] == n) for n in edge_order]
edge_w = {a[2]: w for a, w in zip(edge_apps, pareto(len(edge_apps), 9000000000))}
edge_users = ["guest-%02d" % k for k in range(1, 31)] + ["warehouse-%d" % k for k in range(1, 13)] + ["scanner-%d" % k for k in range(1, 5)]
et = {}
et["app"] = ["%d|%d|%d" % (appid_of[n], b, max(1, b // 600000)) for n, b in sorted(edge_w.items(), key=lambda x: -x[1])]
et["user"] = ["%s|%d|%d" % (u, b, max(1, b // 500000)) for u, b in zip(random.sample(edge_users, len(edge_users)), pareto(len(edge_users), 2500000000))]
et["proto"] = ["%d|%d|%d" % (appid_of[n], edge_w[n], edge_w[n] // 600000) for n in ("HTTPS Browsing", "Web Browsing Base", "DNS", "NTP")]
ec, er = {}, {}
for a in edge_apps:
    ec[a[3]] = ec.get(a[3], 0) + edge_w[a[2]]
    er[a[4]] = er.get(a[4], 0) + edge_w[a[2]]
et["cat"] = ["%d|%d|%d" % (c, b, max(1, b // 600000)) for c, b in sorted(ec.items(), key=lambda x: -x[1])]
et["risk"] = ["%d|%d|%d" % (r, b, max(1, b // 600000)) for r, b in sorted(er.items())]
edge_total = sum(edge_w.values())
edge_sessions = sum(max(1, b // 600000) for b in edge_w.values())
et["urlcats"] = ["%d|%d|%d" % (c, b, b // 350000) for c, b in zip([20, 7, 14, 46, 26, 8, 37], shares(7, edge_total * 0.5))]
et["domain"] = ["%s|%d|%d" % (c, b, b // 300000) for c, b in zip(["video.example.net", "social.example", "music.example.net", "update.example.com", "shop.example", "games.example", "weather.example", "maps.example", "radio.example.org"], shares(9, edge_total * 0.45))]
et["target"] = ["%s|%d|%d" % (c, b, b // 1000000) for c, b in zip(["203.0.113.5", "198.51.100.80", "192.0.2.200", "203.0.113.61"], shares(4, edge_total * 0.2))]
et["src"] = ["10.40.%d.%d|%d|%d" % (k // 20 + 1, k % 20 + 20, b, b // 600000) for k, b in enumerate(shares(24, edge_total * 0.6))]
et["geosrc"] = ["%d|%d|%d" % (c, edge_total * f, edge_sessions * f) for c, f in ((55, 0.95), (225, 0.03))]
et["geodst"] = ["%d|%d|%d" % (c, edge_total * f, edge_sessions * f) for c, f in ((225, 0.52), (55, 0.3), (98, 0.1), (73, 0.04))]
et["ips"] = ["1002|0|12", "1004|0|9", "1007|0|4"]
tt = {"boxinfo": "NAME=Branch Edge T-100\nappliance=T-100\nserialnumber=TS0417\nsystime=2026-12-17 06:00:00\nFIRMWARE=GWAY-8.2.1-123\n",
      "tables": {k: "\n".join(v[:25]) + "\n" for k, v in et.items()},
      "files": {"files/appid.csv": "\n".join(appid) + "\n"}}
tt["files"]["files/ipsrules.csv"] = "\n".join(["Rule_ID|Name|Severity|Category|Reference", "1001|SQL injection attempt|5|Web Attack|CVE-2021-0001", "1002|Port scan|2|Reconnaissance|", "1003|Buffer overflow in mail daemon|4|Mail|CVE-2020-1234 CVE-2020-1235", "1004|Suspicious DNS query|1|DNS|", "1005|Botnet beacon|3|Malware|CVE-2019-9999", "1006|Directory traversal|4|Web Attack|CVE-2018-0002", "1007|Weak cipher|1|Policy|"]) + "\n"
tt["files"]["files/pngidreference"] = "000001\n000002\n000010\n000070\n"
def sprite(tiles):
    # One coloured 16x16 icon per tile, side by side (RGBA).
    colors = [(0x2e, 0x7d, 0x32), (0x15, 0x65, 0xc0), (0xef, 0x6c, 0x00), (0xc6, 0x28, 0x28)]
    raw = b""
    for y in range(16):
        raw += b"\x00"
        for x in range(16 * tiles):
            edge = x % 16 in (0, 15) or y in (0, 15)
            raw += bytes(colors[(x // 16) % 4]) + (b"\x00" if edge else b"\xff")
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 16 * tiles, 16, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))
tt["spriteBase64"] = base64.b64encode(sprite(4)).decode()
tt["iconSerial"] = "12"
json.dump(tt, open(os.path.join(out, "branch-office.tsim.json"), "w"), indent=1)

# The security passes ask with a filter clause (flag 64 intrusions, 8
# malware, 48 sandbox verdicts). Every hit of the detection tables above is
# one event with a user, the user's workstation, a destination in its
# country, a domain, an application and a browser; the tables of a section
# count that section's events, so each adds up to the section's total.
random.seed(5)
workstation = {u: "10.20.%d.%d" % (k // 40 + 1, k % 40 + 10) for k, u in enumerate(users)}
sections = {
    64: {"hits": tables["ips"], "users": random.sample(users[3:], 9) + ["alice"],
         "dst": [("198.51.100.7", 225, "scan.example.net"), ("203.0.113.44", 162, "exploit-kit.example"),
                 ("192.0.2.77", 98, "webshop.example"), ("203.0.113.90", 73, "forum.example.org")],
         "apps": [("HTTPS Browsing", 2), ("Web Browsing Base", 1), ("SMTP", 12)]},
    8: {"hits": tables["virus"], "users": random.sample(users[3:], 4) + ["bob"],
        "dst": [("203.0.113.61", 225, "malware-drop.example"), ("198.51.100.23", 110, "files.example.net")],
        "apps": [("Webmail Portal", 2), ("File Sharing", 2), ("IMAP", 11)]},
    48: {"hits": tables["atd"], "users": random.sample(users[3:], 2) + ["carol"],
         "dst": [("192.0.2.140", 162, "downloads.example.org"), ("198.51.100.80", 225, "share.example.com")],
         "apps": [("File Sharing", 2), ("Drive Sync", 2)]},
}
agents = ["2-Mozilla/5.0 (Windows NT 10.0; Win64; x64)"] * 3 + ["2-Mozilla/5.0 (Macintosh)"]
def security_events(section):
    events = []
    for row in section["hits"]:
        for _ in range(int(row.rsplit("|", 1)[1])):
            user = random.choice(section["users"])
            dst, country, domain = random.choice(section["dst"])
            app, proto = random.choice(section["apps"])
            events.append({"user": user, "src": workstation[user], "geosrc": "55", "dst": dst, "geodst": str(country),
                           "domain": domain, "app": str(appid_of[app]), "proto": str(proto),
                           "agent": random.choice(agents), "bytes": random.randint(300000, 330000)})
    return events
def event_tables(events):
    t = {}
    for key in ("user", "dst", "geodst", "src", "geosrc", "domain", "app", "proto", "agent"):
        sums = {}
        for e in events:
            row = sums.setdefault(e[key], [0, 0])
            row[0] += e["bytes"]
            row[1] += 1
        # The report orders the rows by traffic.
        t[key] = ["%s|%d|%d" % (k, b, n) for k, (b, n) in sorted(sums.items(), key=lambda x: (-x[1][0], x[0]))]
    return t
rs["filters"] = {"flags active flags blocked flags 7 flags %d" % f: event_tables(security_events(sec))
                 for f, sec in sections.items()}
json.dump(rs, open(os.path.join(out, "branch-office.rsim.json"), "w"), indent=1)
