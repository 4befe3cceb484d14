# SPDX-License-Identifier: MIT
"""The source tree's root, with the tests' and the tools' modules put on the
import path (tests/support/contract.py, tools/output_layout.py)."""

import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.path[:0] = [str(ROOT / "tests" / "support"), str(ROOT / "tools")]
