"""The binding's version is the library's: read from the project's VERSION file."""
import pathlib

from packaging.version import Version
from setuptools import setup

# "3.04" is the library's version text; Python writes the same release as "3.4".
_VERSION_FILE = pathlib.Path(__file__).resolve().parent.parent / "VERSION"
setup(version=str(Version(_VERSION_FILE.read_text().split()[0])))
