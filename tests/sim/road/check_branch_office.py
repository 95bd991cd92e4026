#!/usr/bin/python3
# The demo's simulated week must agree with itself: every per-user,
# per-host, per-country and per-domain table of a security section adds up to
# the section's detections, the VPN user table to the clients' and the
# systems' tables, and a tunnel's availability is its time up over the week.
# The committed scenarios must also be what the generator writes now.
#   check_branch_office.py SOURCE_DIR
import filecmp, json, os, subprocess, sys, tempfile

source = sys.argv[1]
road = os.path.join(source, "tests", "sim", "road")
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)


def columns(rows, first=1):
    """Sums of the numeric columns from `first` on."""
    sums = None
    for row in rows:
        values = [int(v) for v in row.split("|")[first:]]
        sums = values if sums is None else [a + b for a, b in zip(sums, values)]
    return sums or []


with tempfile.TemporaryDirectory() as folder:
    subprocess.run([sys.executable, os.path.join(road, "make-branch-office.py"), folder], cwd=source, check=True)
    for name in ("branch-office.rsim.json", "branch-office.tsim.json"):
        check(filecmp.cmp(os.path.join(folder, name), os.path.join(road, name), shallow=False),
              name + " is not what make-branch-office.py writes")

scenario = json.load(open(os.path.join(road, "branch-office.rsim.json")))
tables = scenario["tables"]

# Flag 64: intrusions, 8: malware, 48: sandbox verdicts.
detections = {"64": "ips", "8": "virus", "48": "atd"}
looks = {}
for flag, table in detections.items():
    total = columns(tables[table])[-1]
    section = scenario["filters"]["flags active flags blocked flags 7 flags " + flag]
    traffic = None
    for key in ("user", "dst", "geodst", "src", "geosrc", "domain", "app", "proto", "agent"):
        sums = columns(section[key])
        check(sums[-1] == total, "%s by %s adds up to %d, the %s table to %d" % (table, key, sums[-1], table, total))
        check(traffic is None or sums[0] == traffic, "%s by %s: traffic %d, by user %s" % (table, key, sums[0], traffic))
        traffic = sums[0] if traffic is None else traffic
    # What a reader compares: the names in the destination tables.
    looks[table] = tuple(tuple(row.split("|")[0] for row in section[key]) for key in ("dst", "domain"))
check(len(set(looks.values())) == len(looks), "two security sections show the same destinations")

vpn = scenario["vpn"]
users = columns(vpn["c2susers"])
for key in ("c2sclients", "c2soses"):
    check(columns(vpn[key]) == users, "VPN %s add up to %s, the users to %s" % (key, columns(vpn[key]), users))

week = 7 * 24 * 3600
availability = dict(row.split("|") for row in vpn["availability"])
for row in vpn["s2stunnels"]:
    name, seconds = row.split("|")[:2]
    expected = round(int(seconds) * 100000 / week)
    check(int(availability.get(name, -1)) == expected,
          "tunnel %s up %s s of %d shows %s (expected %d)" % (name, seconds, week, availability.get(name), expected))

for failure in failures:
    print("FAIL - " + failure)
sys.exit(1 if failures else 0)
