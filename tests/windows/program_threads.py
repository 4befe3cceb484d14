# SPDX-License-Identifier: MIT
"""The threads of a program's process under Wine, as its relay trace shows
them: a unit suite's program must run on its main thread alone.  Wine 8,
ending a process whose second thread is still in its start-up, crashes, and
the process dies by SIGSEGV after its last test has passed
(unit_suites_subbuild.cmake builds GoogleTest so that it starts none)."""

import shutil
import subprocess
import tempfile
from pathlib import Path

from pe_image import image_layout
from relay_trace import THREAD_CHANNELS, process_thread_starts
from wine_prefix import WINE, cases_prefix, wait, wine_env


def check_threads(build: Path, command: list, results: list) -> None:
    """Runs `command` (a program with its arguments) under Wine in the
    cases' prefix with the thread trace, and appends to `results` that it
    ended with status 0 and that its process started one thread, at the
    program's entry point."""
    program = Path(command[0])
    image = image_layout(program)
    wine_dir = cases_prefix(build)
    env = dict(wine_env(wine_dir), WINEDEBUG=THREAD_CHANNELS)
    scratch = Path(tempfile.mkdtemp(prefix=program.stem + ".", dir=wine_dir))
    try:
        with open(scratch / "out", "wb") as out, open(scratch / "err", "wb") as err:
            status = wait(subprocess.Popen([WINE] + command, env=env,
                                           stdin=subprocess.DEVNULL, stdout=out, stderr=err))
        trace = (scratch / "err").read_text(errors="replace")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    results.append((status == 0, "%s: exit status %d (expected 0)" % (program.name, status)))
    starts = process_thread_starts(trace, image.entry)
    if starts is None:
        results.append((False, "the trace shows no one process whose thread starts at the "
                        "entry point %08X" % image.entry))
        return
    named = ["%08X%s" % (start, " (in %s)" % program.name if start in image else "")
             for start in starts]
    results.append((starts == [image.entry],
                    "one thread in the process, its main one at the entry point %08X; "
                    "the threads started: %s" % (image.entry, ", ".join(named))))
