# SPDX-License-Identifier: MIT
"""Wine's trace of a program, read: the lines of its own threads, its
WriteFile requests, and what it did with the registry's mask key."""

import re
from typing import Optional

import source_tree  # noqa: F401  (puts tests/support on the import path)
import contract  # noqa: E402
from pe_image import ImageLayout  # noqa: E402

# What the relay trace of a cases' prefix includes.
RELAY_INCLUDE = ("kernel32.WriteFile;advapi32.RegOpenKeyExA;advapi32.RegQueryValueExA;"
                 "advapi32.RegCloseKey;user32.MessageBoxA")
KEY_PATH = contract.MASK_KEY_PATH    # below HKEY_LOCAL_MACHINE
MASK_VALUE = contract.MASK_VALUE


# --- the mask key's read, as Wine's trace shows it ---------------------------
# The relay trace of the registry calls, the registry's own trace (the
# handle an open gives) and the exception dispatcher's (each frame handler
# it calls, and where).
KEY_TRACE_CHANNELS = "+relay,+reg,+seh"
HKEY_LOCAL_MACHINE, KEY_QUERY_VALUE = 0x80000002, 0x0001
# What a case expects of the read of the mask key:
KEY_READS = {
    "never": "the key is never opened",
    "missing": "the open finds no key; nothing is queried or closed",
    "closed": "opened, queried and closed once, before anything is written",
    "closed-then-trap": "as closed, and a later exception's dispatch passes "
                        "no handler of the program",
    "closed-by-its-handler": "as closed, by the read's own handler when the "
                             "query raises",
}
TRACE_EVENTS = [(kind, re.compile(pattern, re.IGNORECASE)) for kind, pattern in [
    ("open", r'^Call advapi32\.RegOpenKeyExA\(([0-9a-f]+),[0-9a-f]+ "(.*)",'
             r'([0-9a-f]+),([0-9a-f]+),[0-9a-f]+\)'),
    ("opened", r"^trace:reg:NtOpenKeyEx <- (\S+)$"),
    ("query", r'^Call advapi32\.RegQueryValueExA\(([0-9a-f]+),[0-9a-f]+ "(.*)",'
              r"([0-9a-f]+),([0-9a-f]+),[0-9a-f]+,[0-9a-f]+\)"),
    ("query-size", r"^trace:reg:RegQueryValueExA \(.*=(\d+)\)$"),
    ("close", r"^Call advapi32\.RegCloseKey\(([0-9a-f]+)\)"),
    ("handler", r"^trace:seh:call_stack_handlers calling handler at ([0-9a-f]+) "),
    ("dispatch", r"^trace:seh:dispatch_exception code="),
    ("write", r"^Call KERNEL32\.WriteFile\("),
]]


def trace_events(lines: list) -> list:
    """The events of TRACE_EVENTS in a thread's trace lines, in order:
    (kind, the pattern's groups)."""
    events = []
    for line in lines:
        for kind, pattern in TRACE_EVENTS:
            match = pattern.search(line)
            if match:
                events.append((kind, match.groups()))
                break
    return events

def check_key_read(lines: list, image: ImageLayout, expected: str,
                   results: list) -> None:
    """What the program's thread did with the mask key (`lines`: its trace,
    KEY_TRACE_CHANNELS) against KEY_READS[expected]."""
    if expected not in KEY_READS:
        raise LookupError("key_read %r: not one of %s" % (expected, sorted(KEY_READS)))
    events = trace_events(lines)
    at = {kind: [i for i, (k, _) in enumerate(events) if k == kind]
          for kind, _ in TRACE_EVENTS}
    key_path = KEY_PATH.replace("\\", "\\\\")  # as the trace escapes it
    opens = [i for i in at["open"] if events[i][1][1] == key_path]
    if expected == "never":
        results.append((not opens, "the mask key never opened (%d opens)" % len(opens)))
        return
    if len(opens) != 1:
        results.append((False, "the mask key opened once: %d opens" % len(opens)))
        return
    root, _, options, access = events[opens[0]][1]
    results.append(((int(root, 16), int(options, 16), int(access, 16))
                    == (HKEY_LOCAL_MACHINE, 0, KEY_QUERY_VALUE),
                    "the mask key opened once, below HKEY_LOCAL_MACHINE, options 0, "
                    "for querying (%s, %s, %s)" % (root, options, access)))
    handle = next((events[i][1][0] for i in at["opened"] if i > opens[0]), "no handle")
    closes = [(i, events[i][1][0]) for i in at["close"]]
    if expected == "missing":
        results.append((handle == "(nil)" and not at["query"] and not closes,
                        "no key: no handle (%s), nothing queried (%d) or closed (%d)"
                        % (handle, len(at["query"]), len(closes))))
        return
    key = re.fullmatch(r"0x([0-9a-f]+)", handle)
    if not key:
        results.append((False, "the open gave no handle: %s" % handle))
        return
    key = int(key[1], 16)
    queries = [events[i][1] for i in at["query"]]
    sizes = [events[i][1][0] for i in at["query-size"]]
    results.append((len(queries) == 1 and (int(queries[0][0], 16), queries[0][1:])
                    == (key, (MASK_VALUE, "00000000", "00000000")) and sizes == ["4"],
                    "%s queried once in key %x, no type asked for, size 4: %s, sizes %s"
                    % (MASK_VALUE, key, queries, sizes)))
    if not at["query"]:
        return
    query = at["query"][0]
    first_write = next((i for i in at["write"] if i > query), len(events))
    results.append(([int(h, 16) for _, h in closes] == [key]
                    and query < closes[0][0] < first_write,
                    "key %x closed once, after the query and before the run writes "
                    "anything more; every close: %s" % (key, [h for _, h in closes])))
    if not closes:
        return
    close = closes[0][0]
    own = [i for i in at["handler"] if int(events[i][1][0], 16) in image]
    within = [i for i in own if query < i < close]
    after = [i for i in own if i > close]
    dispatches = [i for i in at["dispatch"] if i > close]
    if expected == "closed-by-its-handler":
        results.append((len(within) == 1 and len(own) == 1,
                        "the query raised: one handler of the program called, "
                        "before the close (%d such calls, %d before the close)"
                        % (len(own), len(within))))
    else:
        results.append((not within, "no handler of the program called during the read"))
    if expected == "closed-then-trap":
        results.append((bool(dispatches), "an exception dispatched after the read "
                        "(%d)" % len(dispatches)))
    results.append((not after, "the read's handler registration gone: no handler of "
                    "the program called after the close (%d calls, in %d dispatches)"
                    % (len(after), len(dispatches))))



def program_lines(trace: str, entry: int) -> Optional[list]:
    """The trace lines of the threads that start at `entry`, without their
    thread prefix; None when the trace shows no such thread."""
    threads = set(re.findall(r"^([0-9a-f]+):Starting thread proc %08X " % entry,
                             trace, re.MULTILINE | re.IGNORECASE))
    if not threads:
        return None
    return [line for thread, line in re.findall(r"^([0-9a-f]+):(.*)$", trace, re.MULTILINE)
            if thread in threads]


# The relay trace's line for each thread's start, with the process's number
# before the thread's (THREAD_CHANNELS): process, thread, start address.
THREAD_CHANNELS = "+pid,+relay"
THREAD_START = re.compile(r"^([0-9a-f]+):([0-9a-f]+):Starting thread proc ([0-9a-f]+) ",
                          re.MULTILINE | re.IGNORECASE)


def process_thread_starts(trace: str, entry: int) -> Optional[list]:
    """The start addresses of every thread of the process whose first
    thread starts at `entry` (a trace of THREAD_CHANNELS), in the order they
    started; None when the trace shows no such process, or more than one."""
    starts = THREAD_START.findall(trace)
    processes = {process for process, _, address in starts if int(address, 16) == entry}
    if len(processes) != 1:
        return None
    return [int(address, 16) for process, _, address in starts if process in processes]


def write_requests(lines: list) -> list:
    """WriteFile sizes in a program's trace lines."""
    calls = (re.match(r"Call KERNEL32\.WriteFile\([0-9a-f]+,[0-9a-f]+,([0-9a-f]+),", line,
                      re.IGNORECASE) for line in lines)
    return [int(call[1], 16) for call in calls if call]
