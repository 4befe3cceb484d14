# SPDX-License-Identifier: MIT
"""The one reader of the trap probe's listing (tests/traps/trap_probe.cpp),
for every tree that runs its scenarios: the Linux trees, the Windows trees,
the kernel's x87 emulator (tests/mathemu) and the other processors' builds
under qemu-user (tests/cross).

After each build of a probe, tests/traps/trap_probe.cmake keeps what
`trap_probe --list` prints beside it, in PROBE.list: one scenario a line,

    name<TAB>exit status<TAB>kind<TAB>pattern<TAB>properties

Of kind "output" the pattern (a regular expression, ECMAScript and Python
alike) matches the whole of standard output; of kind "table" standard
output less the storage markers is the table, and the markers alone match
the pattern.  The properties are words of PROPERTIES joined by commas, "-"
for none.  A line that breaks this form, or names a word not known here,
is a problem, reported with its number and text.

Which runs a scenario gets is decided here alone, from its properties and
what a platform offers (PLATFORMS), never by the scenario's name; so is
whether a run is skipped, with its reason, on a platform that names what it
lacks.
"""

import dataclasses
import re
from pathlib import Path

# What a platform may offer a scenario's run.
STRACE = "strace"            # strace around the probe, raising signals at its calls
SIGNAL_MASK = "signal-mask"  # a parent that starts the probe with signals blocked
X87 = "x87"                  # the x87 unit itself, real or emulated: the probe's
                             # own x87 instructions and the unit's control and
                             # status words behave as the hardware's
LINUX = "linux"              # the program's Linux layer on a Linux kernel
X86 = "x86"                  # an x86 processor, which runs the probe's own
                             # x86 instructions


@dataclasses.dataclass(frozen=True)
class Platform:
    offers: frozenset
    # What the platform lacks, each with the reason: a scenario that needs
    # one of these still gets its tests there, each skipped with the reason
    # (a scenario that needs anything else it lacks gets no test there).
    skips: tuple = ()  # (offer, reason) pairs


SOFTWARE_UNIT = "this build's arithmetic is the software unit's; it drives no x87 unit"

PLATFORMS = {
    "linux": Platform(frozenset({STRACE, SIGNAL_MASK, X87, LINUX, X86})),
    "windows": Platform(frozenset({X87, X86})),
    # The kernel's x87 emulator, on a machine of its own with no strace and
    # no parent but its /init.
    "mathemu": Platform(frozenset({X87, LINUX, X86})),
    # The build whose arithmetic is the software unit's, on this Linux host:
    # the same tests as the Linux tree's, those that need the unit skipped.
    "soft-x87": Platform(frozenset({STRACE, SIGNAL_MASK, LINUX, X86}),
                         skips=((X87, SOFTWARE_UNIT),)),
    # The software build for another processor, under qemu-user on this
    # host (tests/cross/): the program's Linux layer on the host's kernel,
    # signals blocked by the parent as on Linux; strace would trace qemu,
    # not the program.
    "qemu-soft": Platform(frozenset({SIGNAL_MASK, LINUX}),
                          skips=((X87, SOFTWARE_UNIT),
                                 (X86, "this build is for another processor"),
                                 (STRACE, "under qemu-user strace traces the emulator, "
                                          "and its injected signal is not the program's"))),
}


@dataclasses.dataclass(frozen=True)
class Property:
    needs: str = ""             # what the platform must offer, or the
                                # scenario is left out there
    blocked_only: bool = False  # its one run is under blocked fault signals
    blocked_too: bool = False   # a second run under blocked fault signals,
                                # where the platform can block them


PROPERTIES = {
    # strace raises SIGFPE (code SI_KERNEL) at the scenario's own system
    # call, getppid.
    "needs-strace": Property(needs=STRACE),
    # Meaningful only when the parent blocks the fault signals.
    "needs-signal-mask": Property(needs=SIGNAL_MASK, blocked_only=True),
    # It also runs under the parent's blocked fault signals, and must end as
    # listed all the same.
    "blocked-signals": Property(blocked_too=True),
    # It drives the x87 unit itself, not only through the program's
    # arithmetic.
    "needs-x87": Property(needs=X87),
    # It meets what only Linux has (SIGBUS, the Linux frame's own test of a
    # stack overflow, a system call of its own); other builds list it with
    # no way to run it.
    "needs-linux": Property(needs=LINUX),
    # It runs x86 instructions of its own (idivl, ud2, hlt); a build for
    # another processor lists it with no way to run it.
    "needs-x86": Property(needs=X86),
}

# The runs a scenario may get: (the suite of its test's name, under
# blocked fault signals).
PLAIN, BLOCKED = ("Traps", False), ("BlockedFaultSignals", True)

KINDS = ("output", "table")
NAME = re.compile(r"[A-Za-z0-9][A-Za-z0-9._-]*")


@dataclasses.dataclass(frozen=True)
class Scenario:
    name: str
    status: int
    kind: str
    pattern: bytes
    properties: frozenset

    def runs(self, platform: str) -> list:
        """The runs of this scenario on `platform` (a key of PLATFORMS), as
        (suite, blocked) pairs, skipped ones included: none when a property
        needs what the platform has not and does not skip."""
        known = PLATFORMS[platform]
        offered = known.offers | dict(known.skips).keys()
        words = [PROPERTIES[word] for word in self.properties]
        if any(p.needs and p.needs not in offered for p in words):
            return []
        if any(p.blocked_only for p in words):
            return [(PLAIN[0], True)]
        blocked_too = SIGNAL_MASK in offered and any(p.blocked_too for p in words)
        return [PLAIN] + ([BLOCKED] if blocked_too else [])

    def skip_reason(self, platform: str):
        """Why every run of this scenario on `platform` is skipped, or None
        when none is."""
        skipped = dict(PLATFORMS[platform].skips)
        reasons = ["%s: %s" % (word, skipped[PROPERTIES[word].needs])
                   for word in sorted(self.properties) if PROPERTIES[word].needs in skipped]
        return "; ".join(reasons) or None

    def needs(self, offer: str) -> bool:
        """Whether a property of the scenario needs `offer` (STRACE, say)."""
        return any(PROPERTIES[word].needs == offer for word in self.properties)


@dataclasses.dataclass
class Listing:
    scenarios: list
    problems: list  # "line N: what: 'the line'", or the listing's own

    def named(self, name: str):
        return next((s for s in self.scenarios if s.name == name), None)


def parse_line(line: str, seen: set):
    """A scenario from one line of the listing, or the line's problem."""
    fields = line.split("\t")
    if len(fields) != 5:
        return "%d fields, not 5" % len(fields)
    name, status, kind, pattern, properties = fields
    words = [] if properties == "-" else properties.split(",")
    unknown = [word for word in words if word not in PROPERTIES]
    if not NAME.fullmatch(name):
        return "the name %r" % name
    if name in seen:
        return "%s listed twice" % name
    if not re.fullmatch(r"[0-9]{1,3}", status) or int(status) > 255:
        return "the exit status %r" % status
    if kind not in KINDS:
        return "the kind %r, not one of %s" % (kind, ", ".join(KINDS))
    if unknown or len(set(words)) != len(words):
        return "the properties %r (known: %s, or - for none)" % (
            properties, ", ".join(PROPERTIES))
    try:
        compiled = re.compile(pattern.encode("ascii"))
    except (re.error, UnicodeEncodeError) as error:
        return "the pattern: %s" % error
    return Scenario(name, int(status), kind, compiled.pattern, frozenset(words))


def parse(text: str) -> Listing:
    """Every scenario of a listing's text, and every problem of it."""
    listing, seen = Listing([], []), set()
    for number, line in enumerate(text.splitlines(), 1):
        parsed = parse_line(line, seen)
        if isinstance(parsed, str):
            listing.problems.append("line %d: %s: %r" % (number, parsed, line))
            continue
        seen.add(parsed.name)
        listing.scenarios.append(parsed)
    if not listing.scenarios:
        listing.problems.append("no scenario listed")
    return listing


def kept_listing(probe: Path) -> Path:
    """Where tests/traps/trap_probe.cmake keeps the listing of `probe`."""
    return probe.with_name(probe.name + ".list")


def read(probe: Path) -> Listing:
    """The kept listing of `probe`, parsed; one that is missing or older
    than the probe is a problem of its own."""
    kept = kept_listing(probe)
    if not kept.is_file():
        return Listing([], ["no listing %s: it is written after each build of %s"
                            % (kept, probe.name)])
    if probe.is_file() and probe.stat().st_mtime > kept.stat().st_mtime:
        return Listing([], ["%s is older than %s: rebuild" % (kept, probe)])
    # Universal newlines: the Windows probe ends its lines in CR LF.
    return parse(kept.read_text(encoding="ascii", errors="replace"))
