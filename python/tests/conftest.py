"""Shared fixtures: the repository's packets, and libaec's encoder as the
independent oracle of the round trips."""

import os
import shutil
import subprocess
from pathlib import Path

import numpy as np
import pytest

ROOT = Path(__file__).resolve().parents[2]
EXAMPLE = ROOT / "examples" / "random_walk_j16_r64.aec"
EXAMPLE_LCI = 34
WORKED = ROOT / "examples" / "worked_packet.bin"
WORKED_LCI = 17
WORKED_SAMPLES = ROOT / "tests" / "cli" / "cases" / "worked_packet" / "output"
HEADER = ROOT / "decoder" / "include" / "zerik_core.h"


def aec_executable():
    found = os.environ.get("ZERIK_AEC_EXECUTABLE") or shutil.which("aec")
    if not found:
        pytest.skip("libaec's aec (Debian: libaec-tools) is not installed")
    return found


@pytest.fixture(scope="session")
def aec_encode(tmp_path_factory):
    """aec_encode(samples, J, r, bits=16) -> the stream libaec codes them into;
    storage and options for other layouts (storage="u1", options=["-3"]...)."""
    aec = aec_executable()
    work = tmp_path_factory.mktemp("aec")

    def encode(samples, block_size, ref_interval, bits=16, storage="<u2", options=()):
        raw, coded = work / "samples.raw", work / "samples.aec"
        np.asarray(samples).astype(storage).tofile(raw)
        subprocess.run(
            [aec, "-n", str(bits), "-j", str(block_size), "-r", str(ref_interval), *options,
             raw, coded],
            check=True,
        )
        return coded.read_bytes()

    return encode


@pytest.fixture(scope="session")
def example_samples(tmp_path_factory):
    """The shipped example decoded by libaec's decoder."""
    aec = aec_executable()
    out = tmp_path_factory.mktemp("example") / "samples.raw"
    subprocess.run([aec, "-d", "-n", "16", "-j", "16", "-r", "64", EXAMPLE, out], check=True)
    return np.fromfile(out, dtype="<u2")


def signal(count, bits=16, seed=1):
    """Samples that make libaec use every kind of block: a slow random walk
    (low k, second extension), a steep ramp (high k), full-range noise (no
    compression) and a flat tail (zero blocks, ending in a
    remainder-of-segment run)."""
    rng = np.random.default_rng(seed)
    top = (1 << bits) - 1
    part = count // 5
    walk = np.cumsum(rng.integers(-3, 4, part)) + top // 2
    steep = (np.arange(part) * (top // 300) + rng.integers(0, 40, part)) % top
    noise = rng.integers(0, top + 1, part)
    flat = np.full(count - 3 * part, walk[-1])
    return np.clip(np.concatenate([walk, steep, noise, flat]), 0, top).astype(np.uint16)
