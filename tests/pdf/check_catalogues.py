"""Checks the message catalogues against the ids the code translates.

Every id (with its context) that xgettext finds in the C++ sources must have
a non-empty translation in every catalogue, and each translation must use the
same "{N...}" placeholders as its id. Exit 0 when all is well, 1 otherwise.
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile

KEYWORDS = [
    "TranslateReportMessage:1,2t",
    "TranslateReportMessage:1c,2,3t",
    "FormatReportMessage:1,3t",
    "FormatReportMessage:1c,2,4t",
    "MessageId:1",
    "MessageIdInContext:1c,2",
    # the application renderer's short translate helper
    "Tr:1",
]
PLACEHOLDER = re.compile(r"\{(\d+)[^}]*\}")


def unquote(text):
    return bytes(text[1:-1], "utf-8").decode("unicode_escape").encode("latin-1").decode("utf-8")


def read_po(path):
    """Returns {(context, id): translation} of a .po or .pot file."""
    entries = {}
    current = {}
    field = None
    with open(path, encoding="utf-8") as po:
        lines = po.read().splitlines() + [""]
    for line in lines:
        line = line.strip()
        if not line or line.startswith("#"):
            if "msgid" in current:
                entries[(current.get("msgctxt"), current["msgid"])] = current.get("msgstr", "")
            if not line:
                current, field = {}, None
            continue
        match = re.match(r'^(msgctxt|msgid|msgstr)\s+(".*")$', line)
        if match:
            field = match.group(1)
            current[field] = unquote(match.group(2))
        elif line.startswith('"') and field:
            current[field] += unquote(line)
    entries.pop((None, ""), None)
    return entries


def placeholders(text):
    return sorted(set(PLACEHOLDER.findall(text)))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--xgettext", default="xgettext")
    parser.add_argument("--sources", nargs="+", required=True)
    parser.add_argument("--catalogues", nargs="+", required=True)
    args = parser.parse_args()

    files = []
    for root in args.sources:
        for folder, _, names in os.walk(root):
            files += [os.path.join(folder, n) for n in sorted(names) if n.endswith((".cpp", ".h"))]
    with tempfile.TemporaryDirectory() as work:
        pot = os.path.join(work, "messages.pot")
        command = [args.xgettext, "--language=C++", "--from-code=UTF-8", "--force-po", "-o", pot]
        command += ["--keyword=" + k for k in KEYWORDS] + files
        subprocess.run(command, check=True)
        used = read_po(pot)

    failures = []
    for catalogue in args.catalogues:
        entries = read_po(catalogue)
        for (context, message), _ in sorted(used.items(), key=lambda e: (e[0][0] or "", e[0][1])):
            where = f"{os.path.basename(catalogue)}: " + (f"[{context}] " if context else "") + repr(message)
            if (context, message) not in entries:
                failures.append(where + " is missing")
                continue
            translation = entries[(context, message)]
            if not translation:
                failures.append(where + " has no translation")
            elif placeholders(translation) != placeholders(message):
                failures.append(where + " changes the placeholders: " + repr(translation))
    for failure in failures:
        print(failure)
    print(f"{len(used)} ids checked in {len(args.catalogues)} catalogues, {len(failures)} problems")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
