"""The numcodecs codecs: found through the package's entry point, decoding
into the caller's array, and a zarr array whose chunks libaec coded."""

import subprocess
import sys
from pathlib import Path

import numpy as np
import pytest
from conftest import ROOT, aec_executable

import zerik

numcodecs = pytest.importorskip("numcodecs")
h5py = pytest.importorskip("h5py")
tomllib = pytest.importorskip("tomllib")


@pytest.fixture(scope="module")
def registered(tmp_path_factory):
    """numcodecs' registry as an installed zerik leaves it: the entry points
    of python/pyproject.toml, in a distribution's metadata on sys.path."""
    from numcodecs import registry

    project = tomllib.loads((ROOT / "python" / "pyproject.toml").read_text())
    points = project["project"]["entry-points"]["numcodecs.codecs"]
    site = tmp_path_factory.mktemp("site")
    info = site / "zerik-0.dist-info"
    info.mkdir()
    (info / "METADATA").write_text("Metadata-Version: 2.1\nName: zerik\nVersion: 0\n")
    (info / "entry_points.txt").write_text(
        "[numcodecs.codecs]\n" + "".join(f"{name} = {target}\n" for name, target in points.items())
    )
    sys.path.insert(0, str(site))
    registry.run_entrypoints()
    yield points
    sys.path.remove(str(site))
    for name in points:
        registry.codec_registry.pop(name, None)
    registry.run_entrypoints()


def test_entry_points_give_the_codecs_by_id(registered):
    import zerik.codecs

    szip = numcodecs.get_codec(
        {"id": "zerik_szip", "options_mask": 141, "pixels_per_block": 32, "bits_per_pixel": 16,
         "pixels_per_scanline": 1000}
    )
    aec = numcodecs.get_codec({"id": "zerik_aec", "bits_per_sample": 24, "block_size": 16,
                               "rsi": 128, "flags": 14})
    assert isinstance(szip, zerik.codecs.ZerikSzip) and isinstance(aec, zerik.codecs.ZerikAec)
    assert szip.get_config() == {"id": "zerik_szip", "options_mask": 141, "pixels_per_block": 32,
                                 "bits_per_pixel": 16, "pixels_per_scanline": 1000, "header": True}
    assert numcodecs.get_codec(aec.get_config()) == aec
    with pytest.raises(NotImplementedError):
        aec.encode(b"")


@pytest.fixture(scope="module")
def szip_chunk(tmp_path_factory):
    path = tmp_path_factory.mktemp("codec") / "szip.h5"
    data = (np.cumsum(np.random.default_rng(2).integers(-5, 6, 40 * 70)) + 3000).astype("<u2")
    with h5py.File(path, "w") as file:
        dataset = file.create_dataset("d", data=data.reshape(40, 70), chunks=(20, 70),
                                      compression="szip", compression_opts=("nn", 16))
        _, _, values, _ = dataset.id.get_create_plist().get_filter(0)
        _, chunk = dataset.id.read_direct_chunk((20, 0))
    return values, chunk, data.reshape(40, 70)[20:]


def test_szip_codec_decodes_into_the_callers_array(registered, szip_chunk):
    values, chunk, expected = szip_chunk
    codec = numcodecs.get_codec(dict(zip(["id", "options_mask", "pixels_per_block", "bits_per_pixel",
                                          "pixels_per_scanline"], ["zerik_szip", *values[:4]])))
    out = np.zeros((20, 70), dtype="<u2")
    assert codec.decode(chunk, out=out) is out
    assert np.array_equal(out, expected)
    assert np.frombuffer(codec.decode(chunk), dtype="<u2").tobytes() == expected.tobytes()
    plain = numcodecs.get_codec({**codec.get_config(), "header": False})
    again = np.zeros_like(out)
    plain.decode(chunk[4:], out=again)
    assert np.array_equal(again, expected)
    with pytest.raises(ValueError, match="needs out"):
        plain.decode(chunk[4:])
    with pytest.raises(ValueError, match=r"decodes to \d+ of 2800 bytes"):
        codec.decode(chunk[: len(chunk) // 2], out=out)


def aec_encode(raw, path, bits, block, rsi, options):
    source, coded = path / "chunk.raw", path / "chunk.aec"
    source.write_bytes(raw)
    subprocess.run([aec_executable(), "-n", str(bits), "-j", str(block), "-r", str(rsi), *options,
                    source, coded], check=True)
    return coded.read_bytes()


# (dtype, bits, libaec's flags, aec's options)
ZARR_CASES = [
    (">u2", 16, zerik.MSB | zerik.PREPROCESS, ["-m"]),
    ("<u2", 12, zerik.PREPROCESS, []),
    ("<i4", 32, zerik.SIGNED | zerik.PREPROCESS, ["-s"]),
    ("u1", 8, 0, ["-N"]),
]


@pytest.mark.parametrize("dtype, bits, flags, options", ZARR_CASES)
def test_zarr_array_stored_with_zerik_aec_reads_back(registered, tmp_path, dtype, bits, flags, options):
    zarr = pytest.importorskip("zarr")
    rng = np.random.default_rng(bits)
    info = np.iinfo(dtype)
    walk = np.cumsum(rng.integers(-20, 21, 50 * 90)) + (int(info.min) + int(info.max)) // 2
    data = np.clip(walk, max(info.min, -(1 << (bits - 1)) if info.min < 0 else 0),
                   min(info.max, (1 << bits) - 1)).astype(dtype).reshape(50, 90)
    store = {}
    array = zarr.create(shape=data.shape, chunks=(16, 32), dtype=dtype, store=store,
                        compressor=numcodecs.get_codec({"id": "zerik_aec", "bits_per_sample": bits,
                                                        "block_size": 16, "rsi": 64, "flags": flags,
                                                        "samples": 16 * 32}))
    # The chunks as libaec codes them, edge chunks whole as zarr keeps them.
    for row in range(0, 50, 16):
        for column in range(0, 90, 32):
            chunk = np.zeros((16, 32), dtype=dtype)
            part = data[row : row + 16, column : column + 32]
            chunk[: part.shape[0], : part.shape[1]] = part
            store[f"{row // 16}.{column // 32}"] = aec_encode(chunk.tobytes(), tmp_path, bits, 16, 64, options)
    reopened = zarr.open(store, mode="r")
    assert np.array_equal(reopened[...], data)  # whole chunks into the result, edges through a copy
    assert np.array_equal(reopened[3:40, 5:70], data[3:40, 5:70])
    assert array.compressor.get_config()["id"] == "zerik_aec"
    with pytest.raises(ValueError, match=r"decodes to \d+ of \d+ bytes"):
        array.compressor.decode(store["0.0"][:1], out=np.empty((16, 32), dtype=dtype))


def test_szip_codec_refuses_an_out_of_another_size_and_bad_parameters(registered, szip_chunk):
    values, chunk, _ = szip_chunk
    config = dict(zip(["id", "options_mask", "pixels_per_block", "bits_per_pixel",
                       "pixels_per_scanline"], ["zerik_szip", *values[:4]]))
    codec = numcodecs.get_codec(config)
    # Smaller, it would take part of the chunk; larger, leave bytes unwritten.
    for samples in (100, 1401):
        with pytest.raises(ValueError, match=f"out holds {2 * samples} bytes for a chunk of 2800"):
            codec.decode(chunk, out=np.zeros(samples, dtype="<u2"))
    with pytest.raises(zerik.ZerikError):
        numcodecs.get_codec({**config, "pixels_per_block": 0})


def test_aec_codec_refuses_a_stream_cut_inside_a_block(registered, tmp_path):
    data = (np.cumsum(np.random.default_rng(3).integers(-5, 6, 1400)) + 3000).astype("<u2")
    stream = aec_encode(data.tobytes(), tmp_path, 16, 16, 64, [])
    config = {"id": "zerik_aec", "bits_per_sample": 16, "block_size": 16, "rsi": 64, "flags": 8}
    counted = numcodecs.get_codec({**config, "samples": data.size})
    uncounted = numcodecs.get_codec(config)
    assert np.array_equal(np.frombuffer(counted.decode(stream), "<u2"), data)
    assert np.array_equal(np.frombuffer(uncounted.decode(stream), "<u2")[: data.size], data)
    # Cut in the last block, the cut block's samples would fill the count.
    for cut in (len(stream) - 3, 100):
        with pytest.raises(ValueError, match=r"decodes to \d+ of 2800 bytes"):
            counted.decode(stream[:cut])
        with pytest.raises(ValueError, match="the stream is cut"):
            uncounted.decode(stream[:cut])
    with pytest.raises(ValueError, match="bits_per_sample must be 1 to 32, not 0"):
        numcodecs.get_codec({**config, "bits_per_sample": 0})
