#!/usr/bin/env python3
"""Runs a program once from "/" with its output discarded and prints its wall
time, own CPU time (user + system, from wait4) and peak resident set in MB:
    timed_run.py PROGRAM [ARGUMENTS...]
The road benchmarks import run_once from here."""
import os
import sys
import time


def run_once(program, arguments):
    start = time.monotonic()
    pid = os.fork()
    if pid == 0:
        os.chdir("/")
        quiet = os.open("/dev/null", os.O_WRONLY)
        os.dup2(quiet, 1)
        os.dup2(quiet, 2)
        os.execv(program, [program] + arguments)
    _, status, usage = os.wait4(pid, 0)
    wall = time.monotonic() - start
    code = os.waitstatus_to_exitcode(status)
    if code != 0:
        sys.exit("the program ended with exit code %d" % code)
    return wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024.0


if __name__ == "__main__":
    print("%.3f %.3f %.1f" % run_once(sys.argv[1], sys.argv[2:]))
