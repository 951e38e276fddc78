#!/usr/bin/env python3
"""Runs check_test_limits.py as one test of a ctest run in a small build
folder of its own, beside a passing and a failing test and one without a
time limit in a subfolder, and checks that the run's LastTest.log keeps the
output of every test (the failing one's too) and that the check found the
test of the subfolder.

Usage: check_test_limits_test.py CTEST PYTHON
"""
import os
import subprocess
import sys
import tempfile

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_test_limits.py")


def cmake_quote(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def add_test(name, command, timeout):
    line = "add_test(%s %s)\n" % (name, " ".join(cmake_quote(c) for c in command))
    if timeout is not None:
        line += "set_tests_properties(%s PROPERTIES TIMEOUT %d)\n" % (name, timeout)
    return line


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    ctest, python = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory(prefix="test-limits-log.") as build:
        os.mkdir(os.path.join(build, "sub"))
        # The check runs between the others, so that a log rewritten by it
        # would lose the output of the tests before it and after it alike.
        with open(os.path.join(build, "CTestTestfile.cmake"), "w") as f:
            f.write(add_test("passes", ["/bin/sh", "-c", "echo output-of-passes"], 60))
            f.write(add_test("fails", ["/bin/sh", "-c", "echo output-of-fails; exit 1"], 60))
            f.write(add_test("limits", [python, CHECK, ctest, build], 60))
            f.write('subdirs("sub")\n')
        with open(os.path.join(build, "sub", "CTestTestfile.cmake"), "w") as f:
            f.write(add_test("unlimited", ["/bin/sh", "-c", "echo output-of-unlimited"], None))
        run = subprocess.run([ctest, "--test-dir", build, "-j", "1"],
                             capture_output=True, text=True)
        with open(os.path.join(build, "Testing", "Temporary", "LastTest.log")) as f:
            log = f.read()

    failures = []
    # Two of the four fail: "fails" itself, and the check, for "unlimited".
    if run.returncode == 0:
        failures.append("the ctest run passed, with a failing test in it")
    for text in ("output-of-passes", "output-of-fails", "output-of-unlimited",
                 "no time limit: unlimited", "4 tests, 1 without a time limit"):
        if text not in log:
            failures.append("LastTest.log lacks %r" % text)
    for failure in failures:
        print(failure)
    if failures:
        print("ctest's output:\n" + run.stdout + run.stderr)
        print("LastTest.log:\n" + log)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
