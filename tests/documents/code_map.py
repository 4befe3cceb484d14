# SPDX-License-Identifier: MIT
"""docs/code-map.md held against the tree it maps:

  - every path it gives (in backquotes: `src/report/main.cpp`, `fake_os.{h,cpp}`,
    `tests/fuse/`) exists, taken from the repository's root, from src/ or
    tests/, or from a folder that the same table row or paragraph names;
  - every name it gives (`RequestBlock`, `OsExitProcess(ExitStatus)`) stands
    in the tree's code outside comments (C++, C, Python, CMake, shell and
    the other files that are not documentation);
  - the end of a run as its section 2 lists it, one routine a line under
    "`EndProgram`", is the termination sequence of src/runtime/end_program.cpp:
    the calls of EndProgram's body in order, the step table TerminationSteps
    in the place of the loop that runs it.

Each fault is printed with its line of the map; the status is 1 when there
is one.

Usage: code_map.py ROOT
"""

import os
import re
import sys
from pathlib import Path

MAP = Path("docs/code-map.md")
TERMINATION = Path("src/runtime/end_program.cpp")

# The trees' own folders, and documentation (docs/ holds the manual page's
# template too), are not searched for names.
SKIPPED_FOLDERS = {".git", "build", "docs"}
DOCUMENT_SUFFIXES = {".md", ".png"}
# Comments by file suffix (a CMakeLists.txt is CMake).
C_LIKE = {".c", ".cpp", ".h", ".in"}
HASH_COMMENTED = {".py", ".cmake", ".sh", ".txt", ".config", ""}

PATH_SUFFIX = re.compile(r"\.(?:c|cpp|h|py|cmake|md|txt|json|in|png|sh|config|\{[\w,]+\})$")
NAME = re.compile(r"([A-Za-z_]\w*)(?:\(.*\))?")


def code_files(root):
    """The tree's files but its documents."""
    for folder, folders, files in os.walk(root):
        folders[:] = [f for f in folders if f not in SKIPPED_FOLDERS]
        for name in files:
            path = Path(folder) / name
            if path.suffix not in DOCUMENT_SUFFIXES:
                yield path


def without_comments(path):
    """The file's text less its comments, as far as its kind has them."""
    try:
        text = path.read_text()
    except UnicodeDecodeError:
        return ""
    if path.suffix in C_LIKE:
        text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
        return re.sub(r"//[^\n]*", " ", text)
    if path.suffix in HASH_COMMENTED or path.name == "CMakeLists.txt":
        return re.sub(r"(?m)(^|\s)#(?!include|define|pragma|if|endif|else)[^\n]*", " ", text)
    return text


def code_words(root):
    words = set()
    for path in code_files(root):
        words.update(re.findall(r"[A-Za-z_]\w*", without_comments(path)))
    return words


def blocks(text):
    """The map's table rows and paragraphs with their first line's number:
    a row is one line, a paragraph runs to the next blank line."""
    lines = text.splitlines()
    start = None
    for number, line in enumerate(lines + [""], 1):
        if line.startswith("|"):
            if start is not None:
                yield start, lines[start - 1:number - 1]
                start = None
            yield number, [line]
        elif line.strip() == "":
            if start is not None:
                yield start, lines[start - 1:number - 1]
                start = None
        elif start is None:
            start = number


def quoted(lines):
    """The backquoted tokens of the lines, code blocks left out."""
    return re.findall(r"`([^`\n]+)`", "\n".join(lines))


def expanded(path):
    """`name.{h,cpp}` as name.h and name.cpp."""
    braces = re.search(r"\{([\w,]+)\}", path)
    if not braces:
        return [path]
    return [path[:braces.start()] + choice + path[braces.end():]
            for choice in braces[1].split(",")]


def check_paths_and_names(root, text, words):
    faults = []
    for number, lines in blocks(text):
        if lines[0].startswith("```"):
            continue
        bases = [root, root / "src", root / "tests"]
        for token in quoted(lines):
            # A command: the paths among its words.
            for word in token.split() if " " in token else [token]:
                if is_path(word):
                    for path in expanded(word.rstrip("/")):
                        found = next((base / path for base in bases
                                      if (base / path).exists()), None)
                        if found is None:
                            faults.append("line %d: no path %s" % (number, path))
                        else:
                            bases.append(found if found.is_dir() else found.parent)
            name = NAME.fullmatch(token)
            if name and not is_path(token) and name[1] not in words:
                faults.append("line %d: no name %s in the code" % (number, name[1]))
    return faults


def is_path(token):
    """A path of the tree: with a folder or a file's suffix, not a pattern,
    a build tree's, the machine's (absolute) or an option."""
    return (("/" in token or PATH_SUFFIX.search(token))
            and not any(c in token for c in "*<>$@|'\"\\")
            and not token.startswith(("/", "build/", "-"))
            and not re.fullmatch(r"\.\w+", token))


def mapped_termination(text):
    """The routines that section 2 lists under "`EndProgram`", one a line:
    the first name in backquotes of each of its items that opens with one,
    the item that names the step table left out."""
    lines = text.splitlines()
    start = next((i for i, line in enumerate(lines)
                  if re.match(r"\d+\. `EndProgram`", line)), None)
    if start is None:
        return None, 0
    names = []
    for line in lines[start + 1:]:
        if not line.startswith(" "):
            break
        item = re.match(r"\s*- `([A-Za-z_]\w*)", line)
        if item and item[1] != "TerminationSteps":
            names.append(item[1])
    return names, start + 1


def body_of(source, routine):
    """The text between the braces of `routine`'s definition."""
    head = re.search(r"\b%s\(\)\s*\{" % routine, source)
    if not head:
        raise LookupError("no definition of %s" % routine)
    depth, at = 1, head.end()
    while depth:
        at += 1
        depth += {"{": 1, "}": -1}.get(source[at - 1], 0)
    return source[head.end():at - 1]


def coded_termination(root):
    """EndProgram's calls in order, the step table in its loop's place."""
    source = without_comments(root / TERMINATION)
    table = re.search(r"TerminationSteps\[\]\)\(\)\s*=\s*\{([^}]*)\}", source)
    if not table:
        raise LookupError("%s: no step table TerminationSteps" % TERMINATION)
    steps = re.findall(r"[A-Za-z_]\w*", table[1])
    body = body_of(source, "EndProgram")
    # The loop over the step table stands for the table's steps.
    body = re.sub(r"\bwhile\s*\([^;{}]*\)\s*\{[^{}]*\bTerminationSteps\s*\[[^{}]*\}",
                  "TerminationSteps[step]();", body)
    # A conditional block is no step of the sequence.
    while True:
        fewer = re.sub(r"\b(?:if|for)\s*\([^;{}]*\)\s*\{[^{}]*\}", " ", body)
        if fewer == body:
            break
        body = fewer
    calls = []
    for statement in body.split(";"):
        call = re.match(r"\s*(?:while\s*\(.*\)\s*)?([A-Za-z_]\w*)\s*(\[[^\]]*\])?\s*\(",
                        statement, re.S)
        if call and not call[1].startswith("__"):  # a compiler built-in, no routine
            calls.extend(steps if call[1] == "TerminationSteps" else [call[1]])
    return calls


def main(root):
    root = Path(root)
    text = (root / MAP).read_text()
    faults = check_paths_and_names(root, text, code_words(root))
    mapped, line = mapped_termination(text)
    coded = coded_termination(root)
    if mapped is None:
        faults.append("no item \"`EndProgram`\" in section 2")
    elif mapped != coded:
        faults.append("line %d: the end of a run is mapped as %s; %s runs %s"
                      % (line, " ".join(mapped), TERMINATION, " ".join(coded)))
    for fault in faults:
        print("%s: %s" % (MAP, fault))
    print("%s: %s" % (MAP, "%d faults" % len(faults) if faults else
                      "every path and name found, the end of a run as coded"))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
