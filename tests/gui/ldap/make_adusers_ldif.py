#!/usr/bin/python3
"""Writes adusers.ldif: the directory data of the Active Directory users
dialog's tests, loaded after the standard data of tests/sim/ldap.

With the six groups of the standard data the server holds 600 groups, so
pages of 256 come as 256, 256 and 88. Among them: DNs with "(", ")", "*"
and an escaped comma, groups of one name in different OUs, Japanese group
names, and users carrying memberOf for each of the special groups.
"""
import base64
import sys

BASE = "dc=corp,dc=test"
TEAMS = 585


def attr(name, value):
    if value and value[0] not in " :<" and all(0x20 <= ord(c) < 0x7F for c in value):
        return f"{name}: {value}\n"
    return f"{name}:: {base64.b64encode(value.encode()).decode()}\n"


def ou(dn, name):
    return attr("dn", dn) + "objectClass: organizationalUnit\n" + attr("ou", name) + "\n"


def group(rdn_value, cn, parent, token):
    return (attr("dn", f"cn={rdn_value},{parent}") + "objectClass: top\nobjectClass: group\n" + attr("cn", cn)
            + attr("sAMAccountName", cn) + "objectCategory: group\n" + f"primaryGroupToken: {token}\n\n")


def user(account, cn, groups):
    text = (attr("dn", f"cn={cn},ou=DialogUsers,{BASE}") + "objectClass: top\nobjectClass: person\n"
            "objectClass: organizationalPerson\nobjectClass: inetOrgPerson\nobjectClass: user\n"
            + attr("cn", cn) + attr("sn", cn.split()[-1]) + attr("sAMAccountName", account)
            + "objectCategory: person\n")
    for dn in groups:
        text += attr("memberOf", dn)
    return text + "\n"


def main():
    dialog = f"ou=Dialog,{BASE}"
    teams = f"ou=Teams,{dialog}"
    special = f"ou=Special,{dialog}"
    regional = f"ou=Regional,{dialog}"
    east = f"ou=East,{dialog}"
    west = f"ou=West,{dialog}"
    out = [ou(dialog, "Dialog"), ou(teams, "Teams"), ou(special, "Special"), ou(regional, "Regional"),
           ou(east, "East"), ou(west, "West"), ou(f"ou=DialogUsers,{BASE}", "DialogUsers")]
    for i in range(1, TEAMS + 1):
        out.append(group(f"Team {i:03d}", f"Team {i:03d}", teams, 2000 + i))
    out.append(group("Sales (EU)", "Sales (EU)", special, 3001))
    out.append(group("Star* Group", "Star* Group", special, 3002))
    out.append(group("Smith\\, John Group", "Smith, John Group", special, 3003))
    out.append(group("Audit (Q1*)", "Audit (Q1*)", special, 3004))
    out.append(group("Sales", "Sales", regional, 3005))
    out.append(group("Support", "Support", east, 3006))
    out.append(group("Support", "Support", west, 3007))
    out.append(group("営業部", "営業部", special, 3008))
    out.append(group("開発部", "開発部", special, 3009))
    members = [
        ("eu.one", "Eu One", [f"cn=Sales (EU),{special}"]),
        ("eu.two", "Eu Two", [f"cn=Sales (EU),{special}"]),
        ("star.one", "Star One", [f"cn=Star* Group,{special}"]),
        ("smith.one", "Smith One", [f"cn=Smith\\, John Group,{special}"]),
        ("audit.one", "Audit One", [f"cn=Audit (Q1*),{special}"]),
        ("regional.one", "Regional One", [f"cn=Sales,{regional}"]),
        ("east.one", "East One", [f"cn=Support,{east}"]),
        ("west.one", "West One", [f"cn=Support,{west}"]),
        ("jp.one", "Jp One", [f"cn=営業部,{special}"]),
        ("jp.two", "Jp Two", [f"cn=開発部,{special}"]),
        ("team.one", "Team One", [f"cn=Team 001,{teams}"]),
        ("team.two", "Team Two", [f"cn=Team 002,{teams}", f"cn=Sales (EU),{special}"]),
        ("nobody.one", "Nobody One", []),
    ]
    for account, cn, groups in members:
        out.append(user(account, cn, groups))
    sys.stdout.write("".join(out))


if __name__ == "__main__":
    main()
