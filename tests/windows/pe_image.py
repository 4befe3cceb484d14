# SPDX-License-Identifier: MIT
"""A PE32 image of the build: how it was linked (binutils' objdump) and
where it lies once loaded."""

import dataclasses
import re
import struct
import subprocess
from pathlib import Path

from wine_prefix import RUN_TIMEOUT

OBJDUMP = "i686-w64-mingw32-objdump"   # from PATH
# A program linked with the run-time frame, as a user gets it: a console
# program at its fixed base (code addresses in a report are then the same
# on every run), needing only the system's own DLLs.
SYSTEM_DLLS = {"kernel32.dll", "msvcrt.dll", "advapi32.dll", "user32.dll"}
IMAGE_CONSOLE = 3                # Subsystem: IMAGE_SUBSYSTEM_WINDOWS_CUI
IMAGE_DYNAMIC_BASE = 0x0040      # DllCharacteristics: may be relocated
# What a program that reads nothing from its environment (no script of a
# test build's system calls, say) does not import.
ENVIRONMENT_READS = re.compile(r"^\s*[0-9a-f]+\s+\d+\s+(GetEnvironment\w*)$",
                               re.MULTILINE | re.IGNORECASE)


def check_image(image: Path, results: list, reads_environment: bool = True) -> None:
    """How a program was linked, as read by binutils' objdump; with
    `reads_environment` false, also that it imports no environment read."""
    try:
        dump = subprocess.run([OBJDUMP, "-p", str(image)], capture_output=True,
                              text=True, timeout=RUN_TIMEOUT)
    except (OSError, subprocess.SubprocessError) as error:
        results.append((False, "%s -p %s: %s" % (OBJDUMP, image, error)))
        return
    if dump.returncode != 0:
        results.append((False, "%s -p failed: %s" % (OBJDUMP, dump.stderr[-500:])))
        return
    headers = dict(re.findall(r"^(Subsystem|DllCharacteristics)\s+([0-9a-f]+)",
                              dump.stdout, re.MULTILINE | re.IGNORECASE))
    if len(headers) != 2:
        results.append((False, "no Subsystem or DllCharacteristics in %s -p" % OBJDUMP))
        return
    results.append((int(headers["Subsystem"], 16) == IMAGE_CONSOLE,
                    "subsystem %s (3: the console)" % headers["Subsystem"]))
    results.append((not int(headers["DllCharacteristics"], 16) & IMAGE_DYNAMIC_BASE,
                    "DllCharacteristics %s: no dynamic base, loaded at its fixed base"
                    % headers["DllCharacteristics"]))
    dlls = re.findall(r"^\s*DLL Name: (\S+)", dump.stdout, re.MULTILINE)
    foreign = [dll for dll in dlls if dll.lower() not in SYSTEM_DLLS]
    results.append((not foreign, "imports from the system's DLLs only (%s)%s"
                    % (", ".join(dlls), "; needs %s beside it" % ", ".join(foreign)
                       if foreign else "")))
    if not reads_environment:
        reads = ENVIRONMENT_READS.findall(dump.stdout)
        results.append((not reads, "imports no environment read: %s" % (reads or "none")))



@dataclasses.dataclass(frozen=True)
class ImageLayout:
    """Where a PE32 image lies once loaded at its base: absolute addresses."""
    entry: int
    base: int
    end: int

    def __contains__(self, address: int) -> bool:
        return self.base <= address < self.end


def image_layout(image: Path) -> ImageLayout:
    data = image.read_bytes()
    header = struct.unpack_from("<I", data, 0x3C)[0]
    if data[header:header + 4] != b"PE\0\0":
        raise ValueError("%s is no PE image" % image)
    optional = header + 24
    entry = struct.unpack_from("<I", data, optional + 16)[0]
    base = struct.unpack_from("<I", data, optional + 28)[0]
    size = struct.unpack_from("<I", data, optional + 56)[0]
    return ImageLayout(base + entry, base, base + size)
