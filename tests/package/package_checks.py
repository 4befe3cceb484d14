#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Checks of the Debian package of the static musl program, and of what
`cmake --install` gives from its tree.  One check per run, named by the
first argument, so that each is a ctest test of its own
(tests/package/CMakeLists.txt):

    package_checks.py CHECK --deb DEB --name NAME --version VERSION ...

Each check prints a line per fact it checked, "ok: ..." or "FAIL: ..."
with what was found below it, and exits with status 1 when one failed.
Nothing is written but into a scratch folder of the run.
"""

import argparse
import datetime
import email.utils
import errno
import gzip
import io
import os
import re
import shlex
import subprocess
import sys
import tarfile
import tempfile
from pathlib import Path

from debian import copyright as dep5
from debian import deb822

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests" / "support"))
import contract  # noqa: E402  (the path is set just above)

# The first line of a copyright file in the machine-readable format.
COPYRIGHT_FORMAT = "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"
# The one lintian tag the package may override: its program is static.
ALLOWED_OVERRIDE = "statically-linked-binary"
# What the static program holds of other projects, by the Debian package
# the link takes it from: a copyright holder that the program's paragraph
# of the copyright file names, and the licence its License field names.
LINKED_PARTS = {
    "musl-dev": ("Rich Felker", "Expat"),
    "libgcc-12-dev": ("Free Software Foundation, Inc.",
                      "GPL-3+ with GCC-exception-3.1 exception"),
}


class Report:
    """The facts of one check, printed as they are checked."""

    def __init__(self):
        self.failed = 0

    def check(self, ok, label, *details):
        if ok:
            print("ok: " + label)
        else:
            print("FAIL: " + label)
            for detail in details:
                print(re.sub("(?m)^", "    ", str(detail)))
            self.failed += 1
        return ok


def run(*command, **options):
    """The command's completed process, text output; its output is shown
    and the check ends when it fails."""
    options.setdefault("text", True)
    process = subprocess.run(command, capture_output=True, **options)
    if process.returncode != 0:
        sys.exit("%s: exit status %d\n%s%s" % (shlex.join(map(str, command)),
                 process.returncode, process.stdout, process.stderr))
    return process


def package_files(deb):
    """The package's files: (mode string, owner, path without "./")."""
    listing = run("dpkg-deb", "-c", deb).stdout.splitlines()
    return [(fields[0], fields[1], fields[5][2:])
            for fields in (line.split(None, 5) for line in listing)]


def extract(deb, folder):
    run("dpkg-deb", "-x", deb, folder)
    return Path(folder)


def release_epoch(source):
    """The release time the package must carry: SOURCE_DATE_EPOCH from the
    environment, else the last commit's time of a git checkout; None for a
    tree without git, whose fixed date is only checked to be one date."""
    if "SOURCE_DATE_EPOCH" in os.environ:
        return int(os.environ["SOURCE_DATE_EPOCH"])
    if (Path(source) / ".git").exists():
        return int(run("git", "-C", source, "log", "-1", "--format=%ct").stdout)
    return None


def th_fields(page_text):
    """The arguments of the page's .TH line."""
    line = next(line for line in page_text.splitlines() if line.startswith(".TH "))
    return shlex.split(line)[1:]


# --- the program and its page, in an extracted package or an installation --

def check_program(report, program):
    """The table, byte for byte, and the error path: a full device."""
    if not report.check(os.access(program, os.X_OK), "program present: %s" % program):
        return
    clean = subprocess.run([program], capture_output=True, stdin=subprocess.DEVNULL)
    report.check(clean.returncode == 0 and clean.stdout == contract.table()
                 and clean.stderr == b"",
                 "the table, byte for byte (tests/fixtures/table.txt), exit status 0",
                 "exit status %d, %d bytes" % (clean.returncode, len(clean.stdout)),
                 "standard error: %r" % clean.stderr)
    with open("/dev/full", "wb") as full:
        failed = subprocess.run([program], stdout=full, stderr=subprocess.PIPE,
                                stdin=subprocess.DEVNULL)
    report.check(failed.returncode == errno.ENOSPC
                 and re.fullmatch(contract.report_pattern(errno.ENOSPC).encode(), failed.stderr),
                 "/dev/full: exit status %d (ENOSPC) and its report on standard error"
                 % errno.ENOSPC,
                 "exit status %d" % failed.returncode, "standard error: %r" % failed.stderr)


def check_page(report, page_gz, name, version):
    """The page renders without a warning from groff or mandoc, and its .TH
    names the version."""
    with tempfile.TemporaryDirectory() as scratch:
        page = Path(scratch) / (name + ".1")
        page.write_bytes(gzip.decompress(Path(page_gz).read_bytes()))
        groff = subprocess.run(["groff", "-man", "-ww", "-z", page],
                               capture_output=True, text=True)
        report.check(groff.returncode == 0 and groff.stderr == "",
                     "groff -man -ww -z: no warning", groff.stderr)
        mandoc = subprocess.run(["mandoc", "-Tlint", "-W", "style", page],
                                capture_output=True, text=True)
        report.check(mandoc.returncode == 0 and mandoc.stdout + mandoc.stderr == "",
                     "mandoc -Tlint -W style: nothing to say",
                     mandoc.stdout + mandoc.stderr)
        fields = th_fields(page.read_text())
    report.check(len(fields) >= 4 and fields[1] == "1" and fields[3] == "%s %s" % (name, version),
                 ".TH: section 1, source '%s %s'" % (name, version), "fields: %s" % fields)


def check_tree(report, prefix, name, version):
    check_program(report, prefix / "bin" / name)
    check_page(report, prefix / "share/man/man1" / (name + ".1.gz"), name, version)


# --- the checks ----------------------------------------------------------------

def control(report, options):
    """The control fields CMake set, and none a static program has no use
    for."""
    fields = deb822.Deb822(run("dpkg-deb", "-f", options.deb).stdout)
    for expected in options.field:
        key, value = expected.split("=", 1)
        report.check(fields.get(key) == value, "field %s: %s" % (key, value),
                     "found: %r" % fields.get(key))
    # A static program: nothing to depend on.  No home page is published.
    for key in ("Depends", "Pre-Depends", "Recommends", "Homepage"):
        report.check(key not in fields, "no %s field" % key, fields.get(key))
    summary, _, long_text = fields.get("Description", "").partition("\n")
    report.check(summary.strip() != "" and long_text.strip() != "",
                 "description: a summary and a long text", fields.get("Description"))


def contents(report, options):
    """Exactly these files, owned by root, with these modes."""
    name = options.name
    expected = sorted([
        ("-rwxr-xr-x", "usr/bin/%s" % name),
        ("-rw-r--r--", "usr/share/man/man1/%s.1.gz" % name),
        ("-rw-r--r--", "usr/share/doc/%s/copyright" % name),
        ("-rw-r--r--", "usr/share/doc/%s/changelog.gz" % name),
        ("-rw-r--r--", "usr/share/lintian/overrides/%s" % name),
    ], key=lambda entry: entry[1])
    entries = package_files(options.deb)
    files = sorted(((mode, path) for mode, _, path in entries if not mode.startswith("d")),
                   key=lambda entry: entry[1])
    report.check(files == expected, "files and their modes",
                 "expected: %s" % expected, "found: %s" % files)
    others = [entry for entry in entries
              if entry[1] != "root/root" or (entry[0].startswith("d") and entry[0] != "drwxr-xr-x")]
    report.check(not others, "every entry root/root, folders drwxr-xr-x", others)


def program(report, options):
    with tempfile.TemporaryDirectory() as scratch:
        check_program(report, extract(options.deb, scratch) / "usr/bin" / options.name)


# The program's sizes that the documents state: (document, pattern of the
# size, which program: the package's or the tree's as built).
STATED_SIZES = [
    ("docs/packaging.md", r"the static musl program, stripped and without a `\.comment` "
                          r"section \(([0-9,]+) bytes\)", "package"),
    ("docs/benchmarks.md", r"the static musl program is ([0-9,]+) bytes as built", "tree"),
]


def stated_sizes(report, options):
    """The program's sizes in the documents are the package's and the tree's."""
    with tempfile.TemporaryDirectory() as scratch:
        sizes = {"package": (extract(options.deb, scratch) / "usr/bin" / options.name).stat().st_size,
                 "tree": (Path(options.build_dir) / options.name).stat().st_size}
    for document, pattern, program in STATED_SIZES:
        stated = re.findall(pattern, (Path(options.source) / document).read_text())
        report.check(stated and all(int(size.replace(",", "")) == sizes[program] for size in stated),
                     "%s states the %s program's size, %d bytes" % (document, program, sizes[program]),
                     "stated: %s" % (stated or "nowhere"))


def manpage(report, options):
    with tempfile.TemporaryDirectory() as scratch:
        check_page(report, extract(options.deb, scratch) / "usr/share/man/man1"
                   / (options.name + ".1.gz"), options.name, options.version)


def changelog(report, options):
    """A Debian changelog whose latest entry is this version's."""
    with tempfile.TemporaryDirectory() as scratch:
        compressed = extract(options.deb, scratch) / "usr/share/doc" / options.name / "changelog.gz"
        plain = Path(scratch) / "changelog"
        plain.write_bytes(gzip.decompress(compressed.read_bytes()))
        entry = deb822.Deb822(run("dpkg-parsechangelog", "-l", plain).stdout)
    # Its date: the dates check.
    for key, value in (("Source", options.name), ("Version", options.version),
                       ("Maintainer", options.maintainer)):
        report.check(entry.get(key) == value, "changelog %s: %s" % (key, value),
                     "found: %r" % entry.get(key))


def compressed(report, options):
    """Every .gz of the package is what gzip -9n makes of its content: no
    name and no time stamp in its header, the best compression."""
    with tempfile.TemporaryDirectory() as scratch:
        tree = extract(options.deb, scratch)
        found = sorted(tree.rglob("*.gz"))
        report.check(len(found) >= 2, "the manual page and the changelog are compressed",
                     [str(path.relative_to(tree)) for path in found])
        for path in found:
            data = path.read_bytes()
            again = run("gzip", "-9n", input=gzip.decompress(data), text=False).stdout
            flags, mtime = data[3], int.from_bytes(data[4:8], "little")
            report.check(data == again, "%s: as gzip -9n makes it" % path.relative_to(tree),
                         "header flags 0x%02x, time stamp %d, extra flags %d"
                         % (flags, mtime, data[8]))


def ar_members(deb):
    """(name, time) of each member of the .deb's ar archive."""
    data = Path(deb).read_bytes()
    members, offset = [], 8                 # after "!<arch>\n"
    while offset + 60 <= len(data):
        header = data[offset:offset + 60]   # name 16, time 12, ids, mode, size 10
        size = int(header[48:58])
        members.append((header[:16].decode().strip(), int(header[16:28])))
        offset += 60 + size + size % 2
    return members


def dates(report, options):
    """One date throughout: the archive's members, every file of the control
    and the data archive, the manual page's .TH and the changelog; the
    release time when the tree says what that is."""
    page_name = "./usr/share/man/man1/%s.1.gz" % options.name
    log_name = "./usr/share/doc/%s/changelog.gz" % options.name
    times, dated = {}, {}
    for member, mtime in ar_members(options.deb):
        times["ar member " + member] = mtime
    for part, option in (("control", "--ctrl-tarfile"), ("data", "--fsys-tarfile")):
        tar = run("dpkg-deb", option, options.deb, text=False).stdout
        with tarfile.open(fileobj=io.BytesIO(tar)) as archive:
            for entry in archive.getmembers():
                times["%s %s" % (part, entry.name)] = entry.mtime
                if part == "data" and entry.name in (page_name, log_name):
                    dated[entry.name] = gzip.decompress(
                        archive.extractfile(entry).read()).decode()
    distinct = sorted(set(times.values()))
    report.check(len(distinct) == 1, "one time for every archive entry",
                 "\n".join("%s %s" % (when, what) for what, when in sorted(times.items())))
    epoch = distinct[0]
    expected = release_epoch(options.source)
    if expected is None:
        print("(the source tree has no git history and SOURCE_DATE_EPOCH is not set:"
              " its fixed date is not checked)")
    else:
        report.check(epoch == expected, "the archive's time is the release time %d" % expected,
                     "found %d" % epoch)
    day = datetime.datetime.fromtimestamp(epoch, datetime.timezone.utc)
    page_date = th_fields(dated[page_name])[2]
    report.check(page_date == day.strftime("%Y-%m-%d"),
                 "the manual page's .TH date: %s" % day.strftime("%Y-%m-%d"),
                 "found: %s" % page_date)
    trailer = re.search(r"(?m)^ -- .*?  (.+)$", dated[log_name])
    logged = trailer and email.utils.parsedate_to_datetime(trailer[1])
    report.check(logged == day, "the changelog's date: %s" % email.utils.format_datetime(day),
                 "found: %s" % (trailer and trailer[1]))


def licence_words(text):
    """A licence text's words, whatever its wrapping; the " ." that stands
    for an empty line in a copyright file is none."""
    return [word for word in text.split() if word != "."]


def licence_names(paragraph):
    """The licences a License field names: "A and B or C" gives A, B, C."""
    return re.split(r" (?:and|or) ", paragraph.license.synopsis)


def copyright_file(report, options):
    """The machine-readable copyright file: the project's licence as LICENSE
    has it, a text for every licence named, a paragraph for every file of
    the package and none for a file it does not hold, and, in the program's
    own paragraph, the holders and licences of the other projects' parts the
    program is linked from (the Debian packages of the linker's map)."""
    with tempfile.TemporaryDirectory() as scratch:
        tree = extract(options.deb, scratch)
        text = (tree / "usr/share/doc" / options.name / "copyright").read_text()
        linked_list = Path(scratch) / "linked"
        run(options.cmake, "-D", "Map=" + options.map, "-D", "BuildDir=" + options.build_dir,
            "-D", "Output=%s" % linked_list, "-P", options.linked_files)
        linked = linked_list.read_text().split()
    report.check(text.splitlines()[0] == COPYRIGHT_FORMAT, "first line: " + COPYRIGHT_FORMAT,
                 "found: " + text.splitlines()[0])
    try:
        parsed = dep5.Copyright(io.StringIO(text), strict=True)
    except (dep5.Error, ValueError) as error:
        report.check(False, "parsed as the machine-readable format", error)
        return
    report.check(parsed.header.upstream_name == options.name,
                 "Upstream-Name: " + options.name, parsed.header.upstream_name)

    # Each licence's text: a stand-alone License paragraph's, or the text
    # under the one Files paragraph that names it alone.
    texts = {paragraph.license.synopsis: paragraph.license.text
             for paragraph in parsed.all_license_paragraphs()}
    paragraphs = list(parsed.all_files_paragraphs())
    for paragraph in paragraphs:
        if paragraph.license.text.strip():
            texts.setdefault(paragraph.license.synopsis, paragraph.license.text)
    for paragraph in paragraphs:
        missing = [name for name in licence_names(paragraph) if not texts.get(name, "").strip()]
        report.check(not missing, "Files: %s: the text of %s" % (
            " ".join(paragraph.files), paragraph.license.synopsis), "no text: %s" % missing)

    licence = Path(options.licence).read_text()
    holder = re.search(r"(?m)^Copyright \(c\) (.+)$", licence)[1]
    licence_text = licence[licence.index(holder) + len(holder):]
    first = paragraphs[0]
    report.check(first.files == ("*",) and first.copyright == holder
                 and first.license.synopsis == "Expat"
                 and licence_words(texts.get("Expat", "")) == licence_words(licence_text),
                 "Files: *, Copyright: %s, License: Expat with LICENSE's text" % holder,
                 "Files: %s" % (first.files,), "Copyright: %s" % first.copyright,
                 "License: %s" % first.license.synopsis)

    paths = [path for mode, _, path in package_files(options.deb) if not mode.startswith("d")]
    uncovered = [path for path in paths if parsed.find_files_paragraph(path) is None]
    report.check(not uncovered, "every file of the package has its paragraph", uncovered)
    for paragraph in paragraphs[1:]:
        report.check(any(paragraph.matches(path) for path in paths),
                     "Files: %s: names files of the package" % " ".join(paragraph.files),
                     "the package holds none of them: %s" % paths)

    program_path = "usr/bin/" + options.name
    program = parsed.find_files_paragraph(program_path)
    owners = program.copyright.splitlines() if program else []
    report.check(program is not None and holder in (owner.strip() for owner in owners),
                 "%s: a paragraph that names %s" % (program_path, holder),
                 "its paragraph: Files: %s" % (program and " ".join(program.files)))
    for package in linked:
        known = LINKED_PARTS.get(package)
        if not report.check(known is not None,
                            "linked from %s: a part this test knows" % package,
                            "add its holder and licence to LINKED_PARTS, and both to the"
                            " program's paragraph of packaging/copyright.in"):
            continue
        part_holder, part_licence = known
        report.check(program is not None and any(part_holder in owner for owner in owners)
                     and part_licence in licence_names(program),
                     "linked from %s: %s names %s and %s" % (package, program_path,
                                                            part_holder, part_licence),
                     "Copyright: %s" % (program and program.copyright),
                     "License: %s" % (program and program.license.synopsis))


def lintian(report, options):
    """lintian, with every tag shown (-I -E --pedantic), says nothing; with
    the overrides shown, only the static program's, which has a comment that
    says why.  It runs with a scratch folder of its own as TMPDIR (it leaves
    files there), without the user's configuration file, and as root without
    its warning about root."""
    command = ["lintian", "--no-cfg", "--allow-root", "-I", "-E", "--pedantic"]
    with tempfile.TemporaryDirectory() as scratch:
        def lintian_run(*extra):
            return subprocess.run(command + list(extra) + [options.deb], capture_output=True,
                                  text=True, env=dict(os.environ, TMPDIR=scratch))
        plain = lintian_run()
        shown = lintian_run("--show-overrides")
    report.check(plain.returncode == 0 and plain.stdout + plain.stderr == "",
                 shlex.join(command) + " DEB: nothing to say",
                 "exit status %d" % plain.returncode, plain.stdout + plain.stderr)
    tags = [line for line in shown.stdout.splitlines() if not line.startswith("N: ")]
    wanted = "O: %s: %s [usr/bin/%s]" % (options.name, ALLOWED_OVERRIDE, options.name)
    # Its status: that of the overridden error (an override shown counts).
    report.check(tags == [wanted] and shown.stderr == "",
                 "with --show-overrides: only " + wanted,
                 "exit status %d" % shown.returncode, shown.stdout + shown.stderr)
    with tempfile.TemporaryDirectory() as scratch:
        tree = extract(options.deb, scratch)
        overrides = (tree / "usr/share/lintian/overrides" / options.name).read_text()
        headers = run("readelf", "--program-headers", tree / "usr/bin" / options.name).stdout
    report.check("INTERP" not in headers and "DYNAMIC" not in headers,
                 "the program is static: no interpreter, no dynamic section", headers)
    comment = False
    for line in overrides.splitlines():
        if line.startswith("#"):
            comment = comment or line.strip("# ") not in ("", "SPDX-License-Identifier: MIT")
        elif line.strip():
            tag = line.split(":", 1)[1].split()[0]
            report.check(tag == ALLOWED_OVERRIDE and comment,
                         "override %s, with a comment that says why" % tag, line)
            comment = False


def install(report, options):
    """`cmake --install` of the tree into a scratch prefix: the program and
    its page alone, as a user gets them."""
    with tempfile.TemporaryDirectory() as scratch:
        prefix = Path(scratch) / "prefix"
        run(options.cmake, "--install", options.build_dir, "--prefix", prefix)
        found = sorted(str(path.relative_to(prefix))
                       for path in prefix.rglob("*") if path.is_file())
        expected = sorted(["bin/" + options.name,
                           "share/man/man1/%s.1.gz" % options.name])
        report.check(found == expected, "installed files: %s" % ", ".join(expected), found)
        check_tree(report, prefix, options.name, options.version)


def refused(report, options):
    """The package target of a glibc tree writes no package and names the
    preset that makes it."""
    tree = Path(options.build_dir)
    before = {path: path.stat().st_mtime_ns for path in tree.glob("*.deb")}
    process = subprocess.run([options.cmake, "--build", tree, "--target", "package"],
                             capture_output=True, text=True)
    output = process.stdout + process.stderr
    after = {path: path.stat().st_mtime_ns for path in tree.glob("*.deb")}
    report.check(process.returncode != 0 and "--preset release-musl" in output,
                 "the package target fails and names the release-musl preset",
                 "exit status %d" % process.returncode, output)
    report.check(after == before, "no package written", sorted(map(str, after)))


CHECKS = {"control": control, "contents": contents, "program": program,
          "manpage": manpage, "changelog": changelog, "compressed": compressed,
          "dates": dates, "copyright": copyright_file, "lintian": lintian,
          "install": install, "refused": refused, "stated-sizes": stated_sizes}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("check", choices=sorted(CHECKS))
    parser.add_argument("--deb", help="the package")
    parser.add_argument("--name", help="the product's name")
    parser.add_argument("--version", help="the project's version")
    parser.add_argument("--maintainer", help="the package's Maintainer field")
    parser.add_argument("--field", action="append", default=[], metavar="NAME=VALUE",
                        help="a control field the package must have")
    parser.add_argument("--source", help="the source tree")
    parser.add_argument("--licence", help="the project's LICENSE")
    parser.add_argument("--build-dir", help="the tree that makes the package")
    parser.add_argument("--map", help="the linker's map of the packaged program")
    parser.add_argument("--linked-files", help="cmake/linked_files.cmake")
    parser.add_argument("--cmake", help="cmake")
    options = parser.parse_args()
    report = Report()
    CHECKS[options.check](report, options)
    sys.exit(1 if report.failed else 0)


if __name__ == "__main__":
    main()
