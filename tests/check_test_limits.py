#!/usr/bin/env python3
"""Checks that every test CTest knows in a build folder has a time limit of
its own, so that no hang can hold a run for CTest's default 1500 s.

Usage: check_test_limits.py CTEST BUILD_DIR
"""
import json
import subprocess
import sys


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    ctest, build = sys.argv[1], sys.argv[2]
    listing = subprocess.run([ctest, "--test-dir", build, "--show-only=json-v1"],
                             check=True, capture_output=True, text=True).stdout
    tests = json.loads(listing)["tests"]
    unlimited = []
    for test in tests:
        properties = {p["name"]: p["value"] for p in test.get("properties", [])}
        limit = properties.get("TIMEOUT")
        if limit is None or float(limit) <= 0 or float(limit) >= 1500:
            unlimited.append(test["name"])
    for name in unlimited:
        print("no time limit: " + name)
    print("%d tests, %d without a time limit" % (len(tests), len(unlimited)))
    return 1 if unlimited or not tests else 0


if __name__ == "__main__":
    sys.exit(main())
