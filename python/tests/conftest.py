"""The binding is tested against a file port: each test prints into a file of its own
and reads back the bytes the printer would receive."""
from __future__ import annotations

from pathlib import Path

import pytest

import winkrom

REPO = Path(__file__).resolve().parents[2]


@pytest.fixture
def out(tmp_path: Path) -> Path:
    return tmp_path / "label.prn"


@pytest.fixture
def printer(out: Path):
    with winkrom.open(out) as p:
        yield p


def needs(*exports: str):
    """Skips a test of a call the loaded library does not have yet."""
    missing = [e for e in exports if not winkrom.lib.has(e)]
    return pytest.mark.skipif(bool(missing), reason=f"the loaded library lacks {', '.join(missing)}")
