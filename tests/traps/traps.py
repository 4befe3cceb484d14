# SPDX-License-Identifier: MIT
"""The trap scenarios' tests in a ctest tree: one test for each run of each
scenario that the probe's kept listing names (listing.py), registered when
ctest starts (tests/traps/traps.cmake), each run in a process of its own
(scenario_run.py).

    traps.py register --probe PROBE [--listing-of LISTED] --platform PLATFORM
                      --prefix PREFIX --properties CMAKE-PROPERTIES [-- EMULATOR...]
        writes to standard output the ctest commands that add, for each run
        of each scenario that LISTED's listing (default: PROBE's) names on
        PLATFORM, the test PREFIX<Suite>.<scenario>, which runs PROBE, and
        PREFIX TrapListing.Checked; each with the given test properties, and
        a run that the platform skips (listing.Scenario.skip_reason) with
        ctest's SKIP_RETURN_CODE
    traps.py check --probe PROBE
        fails, naming each problem, unless PROBE's listing is sound
    traps.py run --probe PROBE --platform PLATFORM SUITE.SCENARIO [-- EMULATOR...]
        one test: fails also when the listing has a problem, or no longer
        gives the scenario that run on PLATFORM; ends with SKIPPED, naming
        the reason, when PLATFORM skips the scenario's runs
    traps.py shuffle --probe PROBE --platform PLATFORM --repeat N [-- EMULATOR...]
        every run of every scenario but the skipped ones, in an order
        shuffled anew each round (its seed is printed), N rounds

EMULATOR, when given, runs each of PROBE's processes (the Windows trees'
CMAKE_CROSSCOMPILING_EMULATOR).  Exit status 0 when all passed, 1 when a
check failed (and why, on standard output), 2 for a usage error, SKIPPED
for a skipped run.
"""

import argparse
import random
import sys
from pathlib import Path

import listing
import scenario_run

PYTHON = [sys.executable, "-S", str(Path(__file__).resolve())]
SKIPPED = 77  # the exit status of a skipped run, ctest's SKIP_RETURN_CODE


def bracket(text: str) -> str:
    """`text` as one CMake bracket argument."""
    return "[==[%s]==]" % text


def register(args) -> int:
    listed = listing.read(args.listing_of or args.probe)
    probe = ["--probe", str(args.probe)]
    tests = [("TrapListing.Checked", PYTHON + ["check"] + probe, "")]
    for scenario in listed.scenarios:
        skip = " SKIP_RETURN_CODE %d" % SKIPPED if scenario.skip_reason(args.platform) else ""
        for suite, _ in scenario.runs(args.platform):
            test = "%s.%s" % (suite, scenario.name)
            tests.append((test, PYTHON + ["run"] + probe + ["--platform", args.platform, test]
                          + (["--"] + args.emulator if args.emulator else []), skip))
    for test, command, skip in tests:
        name = bracket(args.prefix + test)
        print("add_test(%s %s)" % (name, " ".join(bracket(word) for word in command)))
        print("set_tests_properties(%s PROPERTIES %s%s)" % (name, args.properties, skip))
    return 0


def sound_listing(probe: Path, results: list):
    """The listing of `probe`, when it has no problem; each problem (or its
    soundness) appended to `results`."""
    listed = listing.read(probe)
    for problem in listed.problems:
        results.append((False, "the listing of %s: %s" % (probe, problem)))
    if listed.problems:
        return None
    results.append((True, "the listing of %s: %d scenarios, every line sound"
                    % (probe, len(listed.scenarios))))
    return listed


def check(args, results: list) -> None:
    sound_listing(args.probe, results)


def run(args, results: list):
    """Checks one run; the reason when the platform skips it."""
    listed = sound_listing(args.probe, results)
    if listed is None:
        return None
    suite, _, name = args.test.partition(".")
    scenario = listed.named(name)
    if scenario is None:
        results.append((False, "%s lists no scenario %s" % (args.probe.name, name)))
        return None
    runs = [r for r in scenario.runs(args.platform) if r[0] == suite]
    if not runs:
        results.append((False, "%s no longer gives %s a run %s on %s (its properties: %s)"
                        % (args.probe.name, name, suite, args.platform,
                           ", ".join(sorted(scenario.properties)) or "none")))
        return None
    skip = scenario.skip_reason(args.platform)
    if skip is None:
        scenario_run.check(scenario, runs[0], args.probe, args.emulator, results)
    return skip


def shuffle(args, results: list) -> None:
    listed = sound_listing(args.probe, results)
    if listed is None:
        return
    runs = [(s, r) for s in listed.scenarios if s.skip_reason(args.platform) is None
            for r in s.runs(args.platform)]
    for round_number in range(1, args.repeat + 1):
        seed = random.randrange(1 << 32)
        order = random.Random(seed).sample(runs, len(runs))
        print("round %d of %d: %d runs, seed %d" % (round_number, args.repeat, len(runs), seed))
        for scenario, each in order:
            checked = []
            scenario_run.check(scenario, each, args.probe, args.emulator, checked)
            failed = [text for passed, text in checked if not passed]
            results.append((not failed, "round %d, %s.%s%s" % (
                round_number, each[0], scenario.name,
                "" if not failed else ": " + "; ".join(failed))))


def arguments(argv: list):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    commands = parser.add_subparsers(dest="command", required=True)
    for name in ("register", "check", "run", "shuffle"):
        command = commands.add_parser(name)
        command.add_argument("--probe", required=True, type=Path)
        if name == "check":
            continue
        command.add_argument("--platform", required=True, choices=sorted(listing.PLATFORMS))
        if name == "register":
            command.add_argument("--listing-of", type=Path)
            command.add_argument("--prefix", default="")
            command.add_argument("--properties", required=True)
        elif name == "run":
            command.add_argument("test", help="SUITE.SCENARIO")
        else:
            command.add_argument("--repeat", type=int, required=True)
        command.add_argument("emulator", nargs="*", help="after --")
    return parser.parse_args(argv)


def main(argv: list) -> int:
    args = arguments(argv)
    if args.command == "register":
        return register(args)
    results = []
    skip = {"check": check, "run": run, "shuffle": shuffle}[args.command](args, results)
    for passed, text in results:
        print("%s %s" % ("ok  " if passed else "FAIL", text))
    failed = not results or not all(passed for passed, _ in results)
    if skip and not failed:
        print("%s: skipped on %s, %s" % (args.command, args.platform, skip))
        return SKIPPED
    print("%s: %s" % (args.command, "failed" if failed else "passed"))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
