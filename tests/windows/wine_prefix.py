# SPDX-License-Identifier: MIT
"""Wine for the Windows suite: a prefix made and removed, the environment a
program runs in, and a wait for a program with its time limit."""

import os
import shutil
import subprocess
import threading
from pathlib import Path
from typing import Optional

RUN_TIMEOUT = 60     # seconds for one program; a hang is a failure
BOOT_TIMEOUT = 300   # seconds for making a Wine prefix

# The tools, from PATH.
WINE, WINESERVER, WINEBOOT = "wine", "wineserver", "wineboot"

HERE = "tests/windows"   # this directory, in the build tree
# The cases' Wine prefix, made by --setup (the ctest fixture), and the
# folder of each listing's own (LISTING_WINE-PROGRAM).
CASES_WINE = HERE + "/wine"
LISTING_WINE = HERE + "/wine-listing"


def cases_prefix(build: Path) -> Path:
    """The cases' Wine folder, whose prefix the test Windows.prefix.setup
    makes (ctest adds it to every test that runs in it)."""
    wine_dir = build / CASES_WINE
    if not (wine_dir / "prefix").is_dir():
        raise LookupError("no Wine prefix in %s: the test Windows.prefix.setup makes it "
                          "(ctest adds it to every test that runs in it)" % wine_dir)
    return wine_dir


def wine_env(wine_dir: Path) -> dict:
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY")}  # no window may open
    env.update(WINEPREFIX=str(wine_dir / "prefix"), WINEARCH="win32", WINEDEBUG="-all",
               # whatever Wine puts in a temporary directory stays here too
               TMPDIR=str(wine_dir),
               # no offer to install Mono or Gecko into the new prefix
               WINEDLLOVERRIDES="mscoree,mshtml=")
    return env


def make_prefix(wine_dir: Path, relay_include: Optional[str]) -> dict:
    """A new Wine prefix in `wine_dir/prefix`, its server running and
    persistent, with what the relay trace includes when `relay_include` is
    given.  Nothing started here holds this process's standard output or
    error: Wine's services outlive the command, and ctest waits for those
    pipes."""
    remove_prefix(wine_dir)
    (wine_dir / "prefix").mkdir(parents=True)
    env = wine_env(wine_dir)
    commands = [
        # One server until the cleanup, so that the prefix's services start
        # once; should the cleanup never come, it ends by itself after a
        # minute without a program.
        [WINESERVER, "-p60"],
        [WINEBOOT, "--init"],
    ]
    if relay_include is not None:
        commands.append([WINE, "reg", "add", r"HKCU\Software\Wine\Debug", "/v",
                         "RelayInclude", "/t", "REG_SZ", "/d", relay_include, "/f"])
    log_path = wine_dir / "setup.log"
    with open(log_path, "wb") as log:
        for command in commands:
            result = subprocess.run(command, env=env, stdin=subprocess.DEVNULL,
                                    stdout=log, stderr=log, timeout=BOOT_TIMEOUT)
            if result.returncode != 0:
                raise RuntimeError("%s: status %d; its log:\n%s" % (
                    " ".join(command), result.returncode,
                    log_path.read_text(errors="replace")[-2000:]))
    return env


def remove_prefix(wine_dir: Path) -> None:
    """Ends the server of `wine_dir/prefix` and every program still running
    in it, and removes the directory."""
    if (wine_dir / "prefix").exists():
        env = wine_env(wine_dir)
        for command in ([WINESERVER, "-k"], [WINESERVER, "-w"]):
            subprocess.run(command, env=env, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           timeout=RUN_TIMEOUT)
    shutil.rmtree(wine_dir, ignore_errors=True)


def windows_path(path: Path) -> str:
    return "Z:" + str(path).replace("/", "\\")


def wait(process) -> int:
    """The exit status of `process`, killed after RUN_TIMEOUT (then
    subprocess.TimeoutExpired)."""
    # A blocking wait with a timer, not Popen.wait(timeout), which polls
    # with sleeps of up to 50 ms: most runs take less than 100 ms.
    expired = threading.Event()

    def kill():
        expired.set()
        process.kill()

    timer = threading.Timer(RUN_TIMEOUT, kill)
    timer.start()
    try:
        status = process.wait()
    finally:
        timer.cancel()
    if expired.is_set():
        raise subprocess.TimeoutExpired(process.args, RUN_TIMEOUT)
    return status
