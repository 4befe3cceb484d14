# SPDX-License-Identifier: MIT
"""Builds a small Linux kernel from Debian's kernel source package and puts
its image at OUTPUT; a kernel built before, on this machine, of the same
configuration and source version, is taken from the cache instead.

    build_kernel.py --arch ARCH --config FRAGMENT [--config FRAGMENT ...] \\
        --source TARBALL --make MAKE \\
        --output OUTPUT --fallback-cache DIR

The configuration is `make ARCH=ARCH tinyconfig` with the fragments' lines
added, in order; every one of them must be in the configuration that the
build then uses (the kernel's configuration tool drops a symbol whose
dependencies are missing without a word; this names it and fails).

The cache is the user's, ${XDG_CACHE_HOME:-~/.cache}/diffsweep/kernels,
where a fresh clone finds it; with no usable home folder, the
--fallback-cache folder of the build tree.  A kernel is named by the
version of the package that installs the source (its name is the
tarball's, /usr/src/PACKAGE.tar.xz), the architecture and the hash of the
fragments' lines; it is written under a temporary name and renamed, so
that concurrent runs never see half a file.  The source is unpacked into
a scratch folder beside OUTPUT, removed after the build; make runs as
many jobs as there are processors, its output in OUTPUT's name with
.log.
"""

import argparse
import hashlib
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time

from bochs_machine import run_tool

LOG_TAIL_LINES = 40


def installed_version(package):
    result = subprocess.run(["dpkg-query", "-W", "-f=${Version}", package],
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            text=True)
    if result.returncode != 0 or not result.stdout:
        sys.exit(f"{package} is not installed (tools/test-packages.txt):\n"
                 + result.stdout)
    return result.stdout


def usable_folder(path):
    """`path`, made if need be, when this user may write there; else None."""
    try:
        path.mkdir(parents=True, exist_ok=True)
        with tempfile.TemporaryFile(dir=path):
            pass
        return path
    except OSError:
        return None


def cache_folder(fallback):
    base = os.environ.get("XDG_CACHE_HOME")
    if not base:
        home = os.environ.get("HOME")
        base = home and os.path.join(home, ".cache")
    folder = base and usable_folder(pathlib.Path(base) / "diffsweep" / "kernels")
    return folder or usable_folder(fallback) or sys.exit(
        f"no folder to keep the kernel in: neither the user's cache nor {fallback}")


def fragment_lines(paths):
    """The configuration lines of the fragments, comments left out."""
    return [line for path in paths for line in path.read_text().splitlines()
            if line.startswith(("CONFIG_", "# CONFIG_"))]


def kernel_name(arch, fragment, version):
    digest = hashlib.sha256("\n".join(fragment).encode()).hexdigest()
    return f"linux-{version}-{arch}-{digest[:16]}.bzImage"


def make(args, tree, log, *targets):
    """Runs make in the source tree, its output in `log`; on failure stops
    with the log's last lines."""
    with log.open("ab") as out:
        result = subprocess.run([args.make, f"ARCH={args.arch}", *targets], cwd=tree,
                                stdout=out, stderr=subprocess.STDOUT)
    if result.returncode != 0:
        lines = log.read_text(errors="replace").splitlines()[-LOG_TAIL_LINES:]
        sys.exit(f"make {' '.join(targets)} failed ({result.returncode}); "
                 f"the log's last lines ({log}):\n" + "\n".join(lines))


def build(args, fragment, source, scratch):
    """Builds the image in `scratch`; its path."""
    started = time.monotonic()
    run_tool(["tar", "-xJf", source, "-C", scratch])
    tree = next(scratch.iterdir())
    unpacked = time.monotonic()
    log = args.output.with_suffix(".log")  # kept: the scratch folder is not
    log.unlink(missing_ok=True)
    make(args, tree, log, "tinyconfig")
    config = tree / ".config"
    with config.open("a") as out:
        out.write("\n".join(fragment) + "\n")
    make(args, tree, log, "olddefconfig")
    built_config = set(config.read_text().splitlines())
    missing = [line for line in fragment if line not in built_config]
    if missing:
        sys.exit("the configuration lost lines of the fragments "
                 "(dependencies missing?):\n  " + "\n  ".join(missing))
    jobs = len(os.sched_getaffinity(0))
    make(args, tree, log, f"-j{jobs}", "bzImage")
    print(f"unpacked {source.name} in {unpacked - started:.0f} s; configured "
          f"and built with {jobs} jobs in {time.monotonic() - unpacked:.0f} s")
    return tree / "arch" / "x86" / "boot" / "bzImage"


def copy_into_place(source, target):
    """`source` copied to `target` under a temporary name, then renamed, so
    that a reader side by side finds the whole file or none; readable by
    all."""
    with source.open("rb") as data, tempfile.NamedTemporaryFile(
            dir=target.parent, delete=False, prefix=target.name + ".") as part:
        shutil.copyfileobj(data, part)
    os.chmod(part.name, 0o644)
    os.replace(part.name, target)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--arch", required=True, help="i386 or x86_64")
    parser.add_argument("--config", required=True, type=pathlib.Path,
                        action="append", help="a configuration fragment")
    parser.add_argument("--source", required=True, type=pathlib.Path,
                        help="the source tarball, /usr/src/PACKAGE.tar.xz")
    parser.add_argument("--make", required=True, help="the make command")
    parser.add_argument("--output", required=True, type=pathlib.Path)
    parser.add_argument("--fallback-cache", required=True, type=pathlib.Path)
    args = parser.parse_args()

    version = installed_version(args.source.name.removesuffix(".tar.xz"))
    fragment = fragment_lines(args.config)
    cached = (cache_folder(args.fallback_cache)
              / kernel_name(args.arch, fragment, version))
    args.output.parent.mkdir(parents=True, exist_ok=True)
    if cached.exists():
        print(f"in the cache: {cached}")
    else:
        with tempfile.TemporaryDirectory(dir=args.output.parent,
                                         prefix="kernel-build.") as scratch:
            image = build(args, fragment, args.source, pathlib.Path(scratch))
            copy_into_place(image, cached)
        print(f"built and cached: {cached}")
    copy_into_place(cached, args.output)
    print(f"{args.output}: {args.output.stat().st_size:,} bytes")


if __name__ == "__main__":
    main()
