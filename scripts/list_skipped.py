#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Lists the tests that a ctest run skipped, each with the reason the test gave.

Reads the JUnit file of `ctest --output-junit FILE` and prints one line a skipped test:
"skipped: NAME: REASON". The reason is what the test printed when it skipped: the message of
GoogleTest's GTEST_SKIP(), of QtTest's QSKIP(), or the last line a script printed before it
exited with its skip status (77). Exits 0 whatever it finds, 2 when the file cannot be read.
"""

import re
import sys
import xml.etree.ElementTree as ElementTree


def gtest_reason(output):
    # "FILE:LINE: Skipped" then the message, up to "[  SKIPPED ]".
    match = re.search(r"^(\S+:\d+): Skipped\n(.*?)^\[  SKIPPED \]", output, re.M | re.S)
    if not match:
        return None
    message = " ".join(line.strip() for line in match.group(2).splitlines() if line.strip())
    return f"{message or '(no message)'} ({match.group(1)})"


def qtest_reason(output):
    reasons = re.findall(r"^SKIP   : \S+?\((.*?)\) (.*)$|^SKIP   : \S+ (.*)$", output, re.M)
    texts = [f"{row}: {reason}" if row else (reason or other) for row, reason, other in reasons]
    return "; ".join(texts) if texts else None


def script_reason(output):
    lines = [line.strip() for line in output.splitlines() if line.strip()]
    return lines[-1] if lines else None


def main():
    if len(sys.argv) != 2:
        print("usage: list_skipped.py JUNIT.xml", file=sys.stderr)
        return 2
    try:
        root = ElementTree.parse(sys.argv[1]).getroot()
    except (OSError, ElementTree.ParseError) as error:
        print(f"list_skipped.py: {sys.argv[1]}: {error}", file=sys.stderr)
        return 2
    skipped = []
    for case in root.iter("testcase"):
        marker = case.find("skipped")
        if marker is None:
            continue
        output = case.findtext("system-out") or ""
        reason = gtest_reason(output) or qtest_reason(output) or script_reason(output)
        skipped.append((case.get("name", "?"), reason or marker.get("message", "no reason given")))
    if not skipped:
        print("no test was skipped")
    for name, reason in skipped:
        print(f"skipped: {name}: {reason}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
