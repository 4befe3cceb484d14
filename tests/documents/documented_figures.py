# SPDX-License-Identifier: MIT
"""The figures the README, docs/ and the manual page state about the table,
held against the table itself (tests/fixtures/table.txt): its SHA-256, its
size, its line lengths, its line count and how it leaves in blocks; and
those they state of the contract (the samples of a Gaussian estimate) and
of the test command's packages (tools/test-packages.txt).

Each claim is a pattern and the value its number must have.  A document
that states a figure another way than these patterns know adds a pattern
here; a pattern that matches nowhere fails, so that a figure dropped from
the documents is noticed too.

Usage: documented_figures.py ROOT
"""

import hashlib
import re
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
import contract  # noqa: E402  (the path is set just above)


def figures(table):
    lines = contract.lines(table)
    lengths = sorted({len(line) for line in lines})
    short = sum(1 for line in lines if len(line) == lengths[0])
    return {
        "sha256": hashlib.sha256(table).hexdigest(),
        "bytes": len(table),
        "lines": len(lines),
        "last line": len(lines) - 1,
        "short": lengths[0],
        "long": lengths[-1],
        "last short line": short - 1,
        "first long line": short,
        "block": contract.BLOCK_SIZE,
        "blocks": len(table) // contract.BLOCK_SIZE,
        "rest": len(table) % contract.BLOCK_SIZE,
        "wide samples": contract.WIDE_WINDOW_SAMPLES,
        "tight samples": contract.TIGHT_WINDOW_SAMPLES,
    }


def package_figures(root):
    """The packages that tools/test-packages.txt names, and those of them
    of the i386 architecture."""
    text = (root / "tools" / "test-packages.txt").read_text()
    names = set(re.sub(r"#[^\n]*", " ", text).split())
    return {"packages": len(names),
            "i386 packages": sum(1 for name in names if name.endswith(":i386"))}


NUMBERS = {"one": 1, "two": 2, "three": 3, "four": 4}


def number(text):
    if text in NUMBERS:
        return NUMBERS[text]
    return int(text.replace(",", ""))


# (documents, pattern, the figures its groups must equal, in order)
CLAIMS = [
    (["README.md", "docs/diffsweep.1.in"], r"\b([0-9a-f]{64})\b", ["sha256"]),
    (["README.md"], r"the table is ([0-9,]+) bytes", ["bytes"]),
    (["docs/diffsweep.1.in"], r"([0-9,]+) bytes in all", ["bytes"]),
    (["README.md"], r"prints (\d+) lines", ["lines"]),
    (["docs/diffsweep.1.in"],
     r"Lines 0 to (\d+) are (\d+) bytes long, lines (\d+) to (\d+) are (\d+)",
     ["last short line", "short", "first long line", "last line", "long"]),
    (["docs/diffsweep.1.in"],
     r"(\d+)-byte blocks, (\d+) of them, and\s+the remaining (\d+) bytes",
     ["block", "blocks", "rest"]),
    (["docs/code-map.md"], r"the last (\d+) bytes into a file", ["rest"]),
    (["README.md"], r"exp\(−2π²\) of its peak \((\d+) samples\)", ["wide samples"]),
    (["README.md"], r"the cut-off 10\^-25 \((\d+) samples\)", ["tight samples"]),
    (["README.md"], r"whatever of the (\d+) packages that", ["packages"]),
    (["README.md"], r"the i386 architecture\s+that (\w+) of them need", ["i386 packages"]),
]


def main(root):
    root = Path(root)
    expected = figures(contract.TABLE_FIXTURE.read_bytes()) | package_figures(root)
    failures = []
    for documents, pattern, names in CLAIMS:
        for document in documents:
            text = (root / document).read_text()
            matches = list(re.finditer(pattern, text))
            if not matches:
                failures.append(f"{document}: nothing matches {pattern!r}")
            for match in matches:
                line = text.count("\n", 0, match.start()) + 1
                for name, stated in zip(names, match.groups()):
                    value = stated if name == "sha256" else number(stated)
                    if value != expected[name]:
                        failures.append(f"{document}:{line}: {name} stated as "
                                        f"{stated}, it is {expected[name]}")
                    else:
                        print(f"{document}:{line}: {name} {stated}: held")
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
