#!/usr/bin/env python3
"""Checks that every test CTest knows in a build folder has a time limit of
its own, so that no hang can hold a run for CTest's default 1500 s.

It reads the test list from a copy of the build folder's test files, since
a ctest run in the build folder itself, even one that only lists the tests,
rewrites Testing/Temporary/LastTest.log, the log of the run this check is
part of.

Usage: check_test_limits.py CTEST BUILD_DIR
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile


def copy_test_files(build, scratch):
    """Copies every CTestTestfile.cmake of the build folder into scratch at
    the same relative place. They name their subfolders relative to their
    own and everything else (test programs, included files, working
    folders) by its absolute path, so the copy lists the same tests."""
    for folder, subfolders, files in os.walk(build):
        subfolders[:] = [d for d in subfolders if d not in ("CMakeFiles", "Testing")]
        if "CTestTestfile.cmake" in files:
            target = os.path.join(scratch, os.path.relpath(folder, build))
            os.makedirs(target, exist_ok=True)
            shutil.copy(os.path.join(folder, "CTestTestfile.cmake"), target)


def list_tests(ctest, build):
    with tempfile.TemporaryDirectory(prefix="test-limits.") as scratch:
        copy_test_files(build, scratch)
        listing = subprocess.run([ctest, "--test-dir", scratch, "--show-only=json-v1"],
                                 check=True, capture_output=True, text=True).stdout
    return json.loads(listing)["tests"]


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    ctest, build = sys.argv[1], sys.argv[2]
    tests = list_tests(ctest, build)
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
