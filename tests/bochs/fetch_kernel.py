# SPDX-License-Identifier: MIT
"""Puts the kernel image of Debian's cloud kernel at OUTPUT, unless the
image already there is that of the package the cloud kernel's metapackage
now depends on.

    fetch_kernel.py --output OUTPUT --apt-cache P --apt-get P --dpkg-deb P

The package is fetched with `apt-get download` from the configured
mirrors, into a folder of its own beside OUTPUT, and the image alone is
taken out of it; nothing is installed.  As root, apt downloads as its
sandbox user `_apt`, who may write to that folder (where `_apt` cannot
reach it, behind a parent folder closed to others, apt says so and
downloads as root); as any other user, apt downloads as that user.  The
package lists must be current (`apt-get update`): a mirror keeps only the
newest version of a security update.
"""

import argparse
import pathlib
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile

from bochs_machine import run_tool

METAPACKAGE = "linux-image-cloud-amd64"


def run(command, **kwargs):
    """A command's output as text; on failure stops with all it said."""
    return run_tool(command, **kwargs).decode(errors="replace")


def kernel_package(apt_cache):
    said = run([apt_cache, "depends", METAPACKAGE])
    names = re.findall(r"^\s*Depends: (linux-image-\S+)$", said, re.M)
    if len(names) != 1:
        sys.exit(f"no single kernel package among the dependencies of "
                 f"{METAPACKAGE}:\n{said}")
    return names[0]


def extract_image(dpkg_deb, package_file, image_name, destination):
    """Copies the member ./boot/IMAGE_NAME of the package's files.  The
    whole archive is read, so that a damaged one fails dpkg-deb."""
    with subprocess.Popen([dpkg_deb, "--fsys-tarfile", package_file],
                          stdout=subprocess.PIPE) as unpack:
        with tarfile.open(fileobj=unpack.stdout, mode="r|") as files:
            for member in files:
                if member.name == f"./boot/{image_name}":
                    with destination.open("wb") as out:
                        shutil.copyfileobj(files.extractfile(member), out)
    if unpack.returncode != 0 or not destination.exists():
        sys.exit(f"no ./boot/{image_name} out of {package_file.name} "
                 f"(dpkg-deb: exit status {unpack.returncode})")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--output", required=True, type=pathlib.Path)
    for tool in ("apt-cache", "apt-get", "dpkg-deb"):
        parser.add_argument("--" + tool, required=True)
    args = parser.parse_args()

    package = kernel_package(args.apt_cache)
    marker = args.output.with_name(args.output.name + ".package")
    if (args.output.exists() and marker.exists()
            and marker.read_text() == package):
        print(f"{package}: in the cache, {args.output}")
        return
    args.output.parent.mkdir(parents=True, exist_ok=True)
    with tempfile.TemporaryDirectory(dir=args.output.parent,
                                     prefix="download.") as folder:
        folder = pathlib.Path(folder)
        folder.chmod(0o777)  # for `_apt`, see above
        print(run([args.apt_get, "download", package], cwd=folder), end="")
        files = list(folder.glob(f"{package}_*.deb"))
        if len(files) != 1:
            left = [f.name for f in folder.iterdir()]
            sys.exit(f"apt-get download left {left}")
        image = folder / "vmlinuz"
        extract_image(args.dpkg_deb, files[0],
                      "vmlinuz-" + package.removeprefix("linux-image-"), image)
        image.replace(args.output)
        marker.write_text(package)
        print(f"{files[0].name}: {files[0].stat().st_size:,} bytes "
              f"downloaded; kernel image {args.output.stat().st_size:,} "
              f"bytes at {args.output}")


if __name__ == "__main__":
    main()
