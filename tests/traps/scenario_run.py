# SPDX-License-Identifier: MIT
"""One run of a trap scenario, in a process of its own, and what is
checked of it: the probe ends normally with the listed exit status, its
standard output is as listed (listing.py), nothing goes to standard error,
and a scenario that needs strace shows, in the trace, the SIGFPE that
strace raised.

The probe runs through the tree's emulator when there is one (the Windows
trees': Wine, by tests/windows/run_tests.py --emulate) and, for a run
under blocked fault signals, with those blocked by this parent, as a
parent may hand them over (a blocked fault signal kills the process
without a report).
"""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
from pathlib import Path

import listing

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
import contract  # noqa: E402  (the path is set just above)

RUN_TIMEOUT = 60  # seconds; a scenario that hangs fails
# The fault signals the Linux frame handles.
FAULT_SIGNALS = {signal.SIGFPE, signal.SIGSEGV, signal.SIGILL, signal.SIGBUS}
MARKER = re.compile(contract.STORAGE_MARKER.encode("ascii"))


def describe(run) -> str:
    suite, blocked = run
    return suite + (" (fault signals blocked)" if blocked and suite == listing.PLAIN[0] else "")


def start(command: list, blocked: bool) -> subprocess.CompletedProcess:
    mask = FAULT_SIGNALS if blocked else set()
    return subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True,
                          timeout=RUN_TIMEOUT,
                          preexec_fn=lambda: signal.pthread_sigmask(signal.SIG_SETMASK, mask))


def check_output(scenario: listing.Scenario, out: bytes, results: list) -> None:
    if scenario.kind == "table":
        # The markers of the storage requests stand among the table's bytes.
        table = MARKER.sub(b"", out)
        results.append((table == contract.table(), "standard output less the storage "
                        "markers: the table" + ("" if table == contract.table() else
                                                "; " + contract.first_difference(
                                                    table, contract.table()))))
        out = b"".join(MARKER.findall(out))
    matched = re.fullmatch(scenario.pattern, out)
    results.append((bool(matched), "standard output %r%s matches %r" % (
        out[:300], "" if matched else " no longer", scenario.pattern)))


def check(scenario: listing.Scenario, run, probe: Path, emulator: list,
          results: list) -> None:
    """Runs `scenario` once as `run` (listing.Scenario.runs) and appends
    (passed, text) pairs to `results`."""
    command = emulator + [str(probe), scenario.name]
    trace = None
    if scenario.needs(listing.STRACE):
        # strace raises SIGFPE (code SI_KERNEL, as the kernel's x87 emulator
        # raises it, naming no exception) at the scenario's getppid call.
        # The trace must show the signal: without it the unit's own trap
        # could end the scenario alike.
        strace = shutil.which("strace")
        if strace is None:
            results.append((False, "strace is not on PATH (Debian package strace)"))
            return
        trace = Path(tempfile.mkstemp(prefix="trap-strace.")[1])
        command = [strace, "-qq", "-o", str(trace), "-e", "trace=getppid",
                   "-e", "inject=getppid:signal=SIGFPE"] + command
    print("%s, %s: %s" % (scenario.name, describe(run), " ".join(command)))
    try:
        done = start(command, run[1])
    except subprocess.TimeoutExpired:
        results.append((False, "no exit within %d s" % RUN_TIMEOUT))
        return
    finally:
        if trace is not None:
            text = trace.read_text(errors="replace")
            os.remove(trace)
            results.append(("si_code=SI_KERNEL" in text,
                            "strace raised SIGFPE with code SI_KERNEL: %r" % text[-500:]))
    if done.returncode < 0:
        results.append((False, "killed by signal %d" % -done.returncode))
        return
    results.append((done.returncode == scenario.status, "exit status %d (expected %d)"
                    % (done.returncode, scenario.status)))
    check_output(scenario, done.stdout, results)
    # Standard output worked: nothing goes to standard error.
    results.append((not done.stderr, "standard error empty"
                    + ("" if not done.stderr else "; it holds %r" % done.stderr[-500:])))
