# SPDX-License-Identifier: MIT
"""Runs a case's program under Wine on the standard output the case names
(a file, a pipe, a console, a broken device…) and checks what it did."""

import fcntl
import os
import pty
import re
import select
import subprocess
import struct
import termios
import time
import tty
from pathlib import Path
from typing import Optional

import source_tree  # noqa: F401  (puts tests/support on the import path)
import contract  # noqa: E402
from cases import BLOCKS, DIFFSWEEP, KEYBOARD_RECORDERS, MASK_KEY, TABLE, Case, \
    check_keyboard_calls, registry_file
from pe_image import image_layout
from relay_trace import check_key_read, program_lines, write_requests
from wine_prefix import RUN_TIMEOUT, WINE, wait, windows_path

F_SETPIPE_SZ = 1031  # Linux's fcntl command, which Python's fcntl module lacks
PAGE_SIZE = os.sysconf("SC_PAGE_SIZE")


def queued(fd: int) -> int:
    """The bytes waiting in a pipe (FIONREAD)."""
    return struct.unpack("i", fcntl.ioctl(fd, termios.FIONREAD, b"\0" * 4))[0]


def strip_terminal_controls(text: bytes) -> bytes:
    return re.sub(rb"\x1b\[[0-9;?]*[A-Za-z]", b"", text)


class Runner:
    def __init__(self, build: Path, env: dict, scratch: Path):
        self.build = build
        self.env = env
        self.scratch = scratch

    def wine(self, args: list, relay: Optional[str] = None, **streams):
        env = dict(self.env, WINEDEBUG=relay) if relay else self.env
        return subprocess.Popen([WINE] + args, env=env, **streams)

    def record_path(self) -> Path:
        """Where the scripted build records its calls."""
        return self.scratch / "calls"

    def for_case(self, case: Case) -> "Runner":
        """This runner, with the script of `case` and its record's path in
        the environment when it has one."""
        if case.script is None:
            return self
        return Runner(self.build, dict(self.env, DIFFSWEEP_CALL_SCRIPT=case.script,
                                       DIFFSWEEP_CALL_RECORD=windows_path(self.record_path())),
                      self.scratch)

    def set_mask_key(self, values: list) -> None:
        """The mask key made anew with `values` (none: no key), in one
        `reg import`."""
        path = self.scratch / "mask.reg"
        path.write_bytes(registry_file(values).encode("ascii"))
        result = subprocess.run([WINE, "reg", "import", windows_path(path)],
                                env=self.env, stdin=subprocess.DEVNULL,
                                capture_output=True, timeout=RUN_TIMEOUT)
        if result.returncode != 0:
            raise RuntimeError("wine reg import of\n%s: status %d, %r" % (
                path.read_text(), result.returncode, (result.stdout + result.stderr)[-300:]))

    def run(self, case: Case):
        """Runs a case's program: (exit status, standard output, standard
        error), standard output with terminal controls stripped on a
        console."""
        args = [str(self.build / case.program)] + [
            windows_path(self.build / DIFFSWEEP) if a == "{diffsweep}" else a
            for a in case.args]
        relay = case.debug_channels()
        out_path = self.scratch / "out"
        err_path = self.scratch / "err"
        with open(err_path, "wb") as err:
            if case.output in ("file", "merged"):
                with open(out_path, "wb") as out:
                    process = self.wine(args, relay, stdin=subprocess.DEVNULL,
                                        stdout=out,
                                        stderr=out if case.output == "merged"
                                        else err)
                    status = wait(process)
                written = out_path.read_bytes()
            elif case.output == "pipe":
                process = self.wine(args, relay, stdin=subprocess.DEVNULL,
                                    stdout=subprocess.PIPE, stderr=err)
                try:
                    written, _ = process.communicate(timeout=RUN_TIMEOUT)
                except subprocess.TimeoutExpired:
                    process.kill()
                    raise
                status = process.returncode
            elif case.output == "console":
                status, written = self.run_on_console(args, relay, err)
            elif case.output == "no-reader":
                reader, writer = os.pipe()
                os.close(reader)
                process = self.wine(args, relay, stdin=subprocess.DEVNULL,
                                    stdout=writer, stderr=err)
                os.close(writer)
                status = wait(process)
                written = b""
            elif case.output == "reader-leaves-at-end":
                # One page, with room for the blocks of the sweep only: the
                # final hand-over waits for room until the reader leaves.
                sweep = sum(BLOCKS[:-1])
                reader, writer = os.pipe()
                fcntl.fcntl(writer, F_SETPIPE_SZ, PAGE_SIZE)
                os.write(writer, b"f" * (PAGE_SIZE - sweep))
                process = self.wine(args, relay, stdin=subprocess.DEVNULL,
                                    stdout=writer, stderr=err)
                os.close(writer)
                deadline = time.monotonic() + RUN_TIMEOUT
                while queued(reader) < PAGE_SIZE and time.monotonic() < deadline:
                    time.sleep(0.001)
                os.close(reader)
                status = wait(process)
                written = b""
            elif case.output == "full":
                with open("/dev/full", "wb") as full:
                    process = self.wine(args, relay, stdin=subprocess.DEVNULL,
                                        stdout=full, stderr=err)
                    status = wait(process)
                written = b""
            else:  # none: the program's own output is not connected
                process = self.wine(args, relay, stdin=subprocess.DEVNULL,
                                    stdout=subprocess.DEVNULL, stderr=err)
                status = wait(process)
                written = b""
        return status, written, err_path.read_bytes()

    def run_on_console(self, args: list, relay: Optional[str], err):
        controller, terminal = pty.openpty()
        tty.setraw(terminal)  # no line-end translation by the terminal
        process = self.wine(args, relay, stdin=terminal, stdout=terminal,
                            stderr=err)
        os.close(terminal)
        deadline = time.monotonic() + RUN_TIMEOUT
        shown = b""
        try:
            while True:
                remaining = deadline - time.monotonic()
                ready = remaining > 0 and select.select(
                    [controller], [], [], remaining)[0]
                if not ready:
                    process.kill()
                    process.wait()
                    raise subprocess.TimeoutExpired(args, RUN_TIMEOUT)
                try:
                    chunk = os.read(controller, 65536)
                except OSError:  # the terminal's last user has gone
                    break
                if not chunk:
                    break
                shown += chunk
        finally:
            os.close(controller)
        return wait(process), strip_terminal_controls(shown)

    def check(self, case: Case, results: list) -> None:
        """Runs a case and appends to `results` what was checked: (passed,
        text) pairs."""
        if case.registry is not None:
            self.set_mask_key(case.registry)
            results.append((True, "%s made anew: %s" % (
                MASK_KEY, ", ".join(case.registry) if case.registry else "no key")))
        expected_requests = case.requests() if case.requests is not None else None
        try:
            status, out, err = self.for_case(case).run(case)
        except subprocess.TimeoutExpired:
            results.append((False, "no exit within %d s" % RUN_TIMEOUT))
            return
        results.append((status == case.status,
                        "exit status %d (expected %d)" % (status, case.status)))
        if case.out is not None:
            results.append((out == case.out, "standard output: %s" % (
                "the table" if case.out == TABLE else repr(case.out))
                + ("" if out == case.out else "; " + contract.first_difference(out, case.out))))
        if case.pattern is not None:
            matched = re.fullmatch(case.pattern, out)
            results.append((bool(matched), "standard output matches %r%s" % (
                case.pattern, "" if matched else "; it is %r" % out[:300])))
        if case.check is not None:
            case.check(out, results)
        if case.calls is not None:
            record = self.record_path()
            if not record.is_file():
                results.append((False, "no record of the calls: %s" % record))
            else:
                case.calls(record.read_text(encoding="ascii"), results)
        trace = err.decode("latin-1")
        if case.err_pattern is not None:
            results.append((bool(re.search(case.err_pattern, err)),
                            "standard error holds %r" % case.err_pattern))
        if case.program in KEYBOARD_RECORDERS:
            err = check_keyboard_calls(err, results)
        if expected_requests is not None or case.key_read is not None:
            traced = self.build / (case.traced or case.program)
            image = image_layout(traced)
            lines = program_lines(trace, image.entry)
            if lines is None:
                results.append((False, "the relay trace shows no thread of %s" % traced.name))
                return
            if expected_requests is not None:
                requests = write_requests(lines)
                results.append((requests == expected_requests,
                                "write requests of %s %s (expected %s)"
                                % (traced.name, requests, expected_requests)))
            if case.key_read is not None:
                check_key_read(lines, image, case.key_read, results)
        elif case.debug_channels() is None and case.err_pattern is None:
            results.append((not err, "standard error empty"
                            + ("" if not err else "; it holds %r" % err[:300])))
