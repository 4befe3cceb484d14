#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Drives one case of the Windows suite under Wine; ctest is the runner.

Usage:
  run_tests.py BUILD_DIR CASE       run one case: exit status 0 when it passes,
                                    1 when it fails (and why, on stdout)
  run_tests.py --list               the fixed cases, one a line: the name,
                                    then what it needs ("wine": the cases'
                                    Wine prefix; "registry": it writes the
                                    mask key); status 1 when a tool it runs
                                    is not on PATH
  run_tests.py BUILD_DIR --setup    make the cases' Wine prefix
  run_tests.py BUILD_DIR --cleanup  end its server and remove it
  run_tests.py BUILD_DIR --model    the exact model's rows
                                    (tests/reference/compare_model.py), the
                                    model probe under Wine in the cases' prefix
  run_tests.py BUILD_DIR --format [OPTION...]
                                    the number text against its model
                                    (tests/reference/compare_format.py, its
                                    options too), the format probe as for --model
  run_tests.py BUILD_DIR --random-rows [OPTION...] ROUTINE
                                    the random rows of one routine against the
                                    exact model on the host
                                    (tests/exact_model/random_rows.cpp, its
                                    options too), the probe as for --model
  run_tests.py BUILD_DIR --emulate PROGRAM [ARG...]
                                    run a program of the build or of the unit
                                    suites' sub-build under Wine (CMake's
                                    cross-compiling emulator in both): its
                                    output passed through, its exit status
                                    returned
  run_tests.py BUILD_DIR --threads PROGRAM [ARG...]
                                    run a program as for --emulate, with Wine's
                                    trace of its threads: it passes when the
                                    program ends with status 0 and its process
                                    started no thread but its main one

CASE is `image.PROGRAM` (how PROGRAM.exe was linked, read by objdump) or the
name of a fixed case (cases.py, scripted_cases.py).  The trap probe's scenarios run through
--emulate (tests/traps/).

Each case runs one program of the build with its standard output on a file,
a pipe, a console (a pseudo-terminal) or a broken device, and checks the
exit status, the bytes written and, where it matters, the write requests the
program made and what it did with the registry's mask key: those are read
from Wine's trace (the relay trace of WriteFile and the registry calls, the
registry's own and the exception dispatcher's), limited to the threads that
start at the program's entry point.

The modules beside this command line, one job each: wine_prefix.py (the
prefix, the environment, the wait), runner.py (a case's program on its
output, and its checks), relay_trace.py (the trace read), pe_image.py (the
image's linking and layout), cases.py (the cases and what they expect),
scripted_cases.py (the scripted build's cases), emulator.py (--emulate),
program_threads.py (--threads).
"""

import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

from source_tree import ROOT
from cases import CASES, IMAGES, PROGRAMS, SHIPPED, image_name
from scripted_cases import SCRIPTED_CASES
from emulator import emulate
from pe_image import OBJDUMP, check_image
from program_threads import check_threads
from relay_trace import RELAY_INCLUDE
from runner import Runner
from wine_prefix import CASES_WINE, HERE, RUN_TIMEOUT, WINE, WINEBOOT, WINESERVER, \
    cases_prefix, make_prefix, remove_prefix, wine_env

TOOLS = (WINE, WINESERVER, WINEBOOT, OBJDUMP)   # the tools run, from PATH
MODEL_PROBE = HERE + "/model_probe.exe"
COMPARE_MODEL = ROOT / "tests" / "reference" / "compare_model.py"
FORMAT_PROBE = HERE + "/format_probe.exe"
COMPARE_FORMAT = ROOT / "tests" / "reference" / "compare_format.py"
RANDOM_ROWS = HERE + "/exact-model/random_rows"   # built by tests/exact_model/random_rows.cmake
ALL_CASES = CASES + SCRIPTED_CASES


def run_case(build: Path, name: str, results: list) -> None:
    if name.startswith("image."):
        image = next((p for p in IMAGES if image_name(p) == name), None)
        if image is None:
            raise LookupError("no image %s; the images: %s"
                              % (name, ", ".join(image_name(p) for p in IMAGES)))
        print("%s, as linked" % image)
        check_image(build / image, results, reads_environment=image != SHIPPED)
        return
    case = next((c for c in ALL_CASES if c.name == name), None)
    if case is None:
        raise LookupError("no case %s" % name)
    print("%s: %s, standard output: %s"
          % (case.about, " ".join([case.program] + case.args), case.output))
    missing = [p for p in PROGRAMS if not (build / p).is_file()]
    if missing:
        raise LookupError("missing in %s: %s" % (build, ", ".join(missing)))
    wine_dir = cases_prefix(build)
    scratch = Path(tempfile.mkdtemp(prefix=name + ".", dir=wine_dir))
    try:
        Runner(build, wine_env(wine_dir), scratch).check(case, results)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def compare_model(build: Path, results: list, comparison: list, probe: str = MODEL_PROBE) -> None:
    """A comparison with an exact model (its command, to which the probe's
    is added), its output shown, with the probe under Wine."""
    wine_dir = cases_prefix(build)
    done = subprocess.run(comparison + [WINE, str(build / probe)],
                          env=wine_env(wine_dir), stdin=subprocess.DEVNULL, capture_output=True,
                          text=True, timeout=10 * RUN_TIMEOUT)
    print(done.stdout + done.stderr, end="")
    name = " ".join(Path(word).name for word in comparison)
    results.append((done.returncode == 0, "%s: status %d" % (name, done.returncode)))



def main(argv: list) -> int:
    if len(argv) >= 3 and argv[1] == "--emulate":
        try:
            return emulate(Path(argv[0]).resolve(), argv[2:])
        except (OSError, subprocess.SubprocessError, RuntimeError, LookupError) as error:
            print("run_tests.py --emulate %s: %s" % (" ".join(argv[2:]), error),
                  file=sys.stderr)
            return 1
    if argv == ["--list"]:
        missing = [tool for tool in TOOLS if shutil.which(tool) is None]
        if missing:
            print("not on PATH: %s" % " ".join(missing), file=sys.stderr)
            return 1
        for name in [image_name(p) for p in IMAGES]:
            print(name)
        for case in ALL_CASES:
            print(" ".join([case.name] + case.needs()))
        return 0
    if len(argv) < 2 or argv[0].startswith("-") or argv[1:] == ["--threads"] or (
            len(argv) > 2 and argv[1] not in ("--random-rows", "--format", "--threads")):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    build, command, options = Path(argv[0]).resolve(), argv[1], argv[2:]
    results = []
    try:
        if command == "--setup":
            make_prefix(build / CASES_WINE, RELAY_INCLUDE)
            results.append((True, "Wine prefix made: %s" % (build / CASES_WINE / "prefix")))
        elif command == "--cleanup":
            remove_prefix(build / CASES_WINE)
            results.append((True, "Wine prefix removed: %s" % (build / CASES_WINE / "prefix")))
        elif command == "--model":
            compare_model(build, results, [sys.executable, str(COMPARE_MODEL)])
        elif command == "--format":
            compare_model(build, results, [sys.executable, str(COMPARE_FORMAT)] + options,
                          FORMAT_PROBE)
        elif command == "--random-rows":
            compare_model(build, results, [str(build / RANDOM_ROWS)] + options)
        elif command == "--threads":
            check_threads(build, options, results)
        else:
            run_case(build, command, results)
    except (OSError, subprocess.SubprocessError, RuntimeError, LookupError,
            ValueError) as error:
        results.append((False, str(error)))
    for passed, text in results:
        print("%s %s" % ("ok  " if passed else "FAIL", text))
    failed = not results or not all(passed for passed, _ in results)
    print("%s: %s" % (command, "failed" if failed else "passed"))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
