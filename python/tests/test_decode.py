import array
import ctypes
import mmap
import pickle
import subprocess

import numpy as np
import pytest
from conftest import EXAMPLE, EXAMPLE_LCI, WORKED, WORKED_LCI, WORKED_SAMPLES, aec_executable, signal

import zerik
from zerik import _core


def test_worked_packet_gives_its_samples_and_report():
    samples, report = zerik.decode_with_report(WORKED.read_bytes(), WORKED_LCI)
    assert samples.dtype == np.uint16
    assert samples.tolist() == np.fromfile(WORKED_SAMPLES, dtype="<u2").tolist()
    # A split block with k = 1 and the reference 256 (37 bits), then a run of
    # one zero block (6 bits), then 5 bits of fill.
    expected_options = dict.fromkeys(_core.OPTION_NAMES, 0)
    expected_options.update(split_k1=1, zero_block=1)
    assert report == zerik.Report(
        samples=16, blocks=2, references=1, options=expected_options, bits_used=43,
        bits_left=5, end=zerik.End.CLEAN, complete_samples=16,
    )
    assert str(report.end) == "clean"


def test_shipped_example_decodes_to_libaecs_samples(example_samples):
    assert np.array_equal(zerik.decode_file(EXAMPLE, EXAMPLE_LCI), example_samples)


@pytest.mark.parametrize("block_size", [8, 16, 32, 64])
@pytest.mark.parametrize("ref_interval", [32, 64, 128])
def test_libaec_streams_of_every_configuration_decode_exactly(aec_encode, block_size, ref_interval):
    # Two intervals and a few blocks more, the last one partial.
    count = 2 * block_size * ref_interval + 3 * block_size + 5
    original = signal(count, seed=block_size + ref_interval)
    stream = aec_encode(original, block_size, ref_interval)
    decoded, report = zerik.decode_with_report(
        stream, zerik.lci_for(block_size, ref_interval), segment_size=64, samples=count
    )
    assert np.array_equal(decoded, original)
    assert report.samples == count
    assert report.options["zero_block"] > 0 and report.options["no_compression"] > 0


@pytest.mark.parametrize("bits", [9, 12, 14])
def test_libaec_streams_of_narrow_samples_decode_exactly(aec_encode, bits):
    count = 5000
    original = signal(count, bits=bits, seed=bits)
    stream = aec_encode(original, 16, 32, bits=bits)
    decoded = zerik.decode(
        stream, block_size=16, ref_interval=32, segment_size=64, samples=count, bits=bits
    )
    assert np.array_equal(decoded, original)
    older = zerik.decode(
        stream, block_size=16, ref_interval=32, segment_size=64, samples=count, resolution=bits
    )
    assert np.array_equal(older, original)


def test_stream_longer_than_one_packet_needs_its_count(aec_encode):
    count = 100_000
    original = signal(count, seed=7)
    stream = aec_encode(original, 16, 64)
    cut, report = zerik.decode_with_report(stream, zerik.lci_for(16, 64), segment_size=64)
    assert cut.size == 32768 and report.end == zerik.End.CAPACITY
    assert np.array_equal(cut, original[: cut.size])
    assert np.array_equal(zerik.decode(stream, 34, segment_size=64, samples=count), original)


def test_truncated_packet_is_reported_not_raised():
    packet = EXAMPLE.read_bytes()
    _, whole = zerik.decode_with_report(packet, EXAMPLE_LCI)
    decoded, cut = zerik.decode_with_report(packet[: len(packet) // 2], EXAMPLE_LCI)
    assert whole.end == zerik.End.CLEAN
    assert cut.end == zerik.End.TRUNCATED
    assert cut.bits_used + cut.bits_left == 8 * (len(packet) // 2)
    assert decoded.size == cut.samples < whole.samples


def test_explicit_parameters_equal_the_lcis():
    packet = EXAMPLE.read_bytes()
    assert np.array_equal(
        zerik.decode(packet, block_size=16, ref_interval=64), zerik.decode(packet, EXAMPLE_LCI)
    )


def test_samples_caps_the_count():
    packet = EXAMPLE.read_bytes()
    whole = zerik.decode(packet, EXAMPLE_LCI)
    for count in [0, 1, 15, 1000]:
        decoded, report = zerik.decode_with_report(packet, EXAMPLE_LCI, samples=count)
        assert np.array_equal(decoded, whole[:count])
        assert report.end == zerik.End.CAPACITY


def _strided(packet):
    spread = np.zeros(2 * len(packet), dtype=np.uint8)
    spread[::2] = np.frombuffer(packet, dtype=np.uint8)
    return spread[::2]


INPUT_KINDS = {
    "bytes": bytes,
    "bytearray": bytearray,
    "memoryview of bytes": memoryview,
    "memoryview of bytearray": lambda packet: memoryview(bytearray(packet)),
    "uint8 array": lambda packet: np.frombuffer(packet, dtype=np.uint8).copy(),
    "read-only uint8 array": lambda packet: np.frombuffer(packet, dtype=np.uint8),
    "int8 array": lambda packet: np.frombuffer(packet, dtype=np.int8),
    "2-D uint8 array": lambda packet: np.frombuffer(packet[:7524], dtype=np.uint8).reshape(3, -1),
    "array.array": lambda packet: array.array("B", packet),
    "strided array": _strided,
    "strided memoryview": lambda packet: memoryview(_strided(packet)),
}


@pytest.mark.parametrize("kind", INPUT_KINDS)
def test_every_input_kind_decodes_alike(kind):
    packet = EXAMPLE.read_bytes()
    expected = zerik.decode(packet, EXAMPLE_LCI)
    data = INPUT_KINDS[kind](packet)
    if kind == "2-D uint8 array":
        expected = zerik.decode(packet[:7524], EXAMPLE_LCI)
    assert np.array_equal(zerik.decode(data, EXAMPLE_LCI), expected)


def test_mapped_file_decodes_in_place():
    with open(EXAMPLE, "rb") as packet, mmap.mmap(packet.fileno(), 0, access=mmap.ACCESS_READ) as mapped:
        assert np.array_equal(zerik.decode(mapped, EXAMPLE_LCI), zerik.decode_file(EXAMPLE, EXAMPLE_LCI))


@pytest.mark.parametrize(
    "data", [bytearray(b"\x20\x10"), np.zeros(9, dtype=np.uint8), memoryview(b"abc"), b"xyz"]
)
def test_contiguous_input_is_not_copied(data):
    assert np.shares_memory(_core.byte_view(data), np.frombuffer(data, dtype=np.uint8))


@pytest.mark.parametrize(
    "data",
    [
        np.frombuffer(EXAMPLE.read_bytes()[:7526], dtype=np.uint16),  # its bytes, 2 at a time
        np.arange(8, dtype=np.uint16),
        np.zeros(4, dtype=">u2"),
        np.zeros(4, dtype=np.int32),
        np.zeros(4, dtype=np.float64),
        np.zeros((2, 3), dtype=np.uint16)[:, ::2],  # not contiguous either
        array.array("H", [1, 2, 3]),
        memoryview(b"abcd").cast("H"),
        (ctypes.c_uint16 * 4)(),
    ],
    ids=lambda data: type(data).__name__ + str(getattr(data, "dtype", "")),
)
def test_data_of_items_wider_than_a_byte_is_refused(data):
    with pytest.raises(TypeError, match="not items of (2|4|8) bytes"):
        zerik.decode(data, EXAMPLE_LCI)


def test_empty_data_fails_as_zerik_fails_an_empty_file(tmp_path):
    for data in [b"", bytearray(), np.zeros(0, dtype=np.uint8), memoryview(b"x")[:0]]:
        for samples in [None, 0]:
            with pytest.raises(ValueError, match="^empty: no coded data$"):
                zerik.decode(data, WORKED_LCI, samples=samples)
    empty = tmp_path / "empty.bin"
    empty.touch()
    with pytest.raises(ValueError, match=f"^{empty}: empty: no coded data$"):
        zerik.decode_file_with_report(empty, WORKED_LCI)
    # The parameters are judged first, as zerik's usage errors come first.
    with pytest.raises(zerik.ZerikError):
        zerik.decode(b"", 0)
    with pytest.raises(zerik.ZerikError):
        zerik.decode_file(tmp_path / "absent.bin", block_size=65, ref_interval=32)


@pytest.mark.parametrize("data", ["text", 34, None, [1, 2, 3], 1.5, np.array([object()])])
def test_data_that_is_not_bytes_is_a_type_error(data):
    with pytest.raises(TypeError, match="bytes-like"):
        zerik.decode(data, WORKED_LCI)


@pytest.mark.parametrize(
    "arguments, status",
    [
        ({"lci": 0x70}, -1),  # no block size
        ({"lci": 0x0F}, -2),  # no reference interval
        ({"block_size": 0, "ref_interval": 32}, -3),
        ({"block_size": 65, "ref_interval": 32}, -3),
        ({"block_size": 8, "ref_interval": 0}, -3),
        ({"lci": 17, "resolution": 33}, -3),
        ({"lci": 17, "flags": zerik.RESTRICTED | zerik.PREPROCESS}, -3),  # restricted: n <= 4
        ({"lci": 17, "bits": 33}, -3),
        ({"lci": 17, "bits": 0x100000010}, None),  # ValueError: wider than uint32_t
    ],
)
def test_refused_parameters_raise_the_librarys_status(arguments, status):
    if status is None:
        with pytest.raises(ValueError):
            zerik.decode(WORKED.read_bytes(), **arguments)
        return
    with pytest.raises(zerik.ZerikError) as raised:
        zerik.decode(WORKED.read_bytes(), **arguments)
    assert raised.value.status == status
    assert raised.value.text == zerik.status_text(status) == str(raised.value)


@pytest.mark.parametrize(
    "arguments, error",
    [
        ({"lci": -1}, ValueError),
        ({"lci": 256}, ValueError),
        ({"lci": 1 << 32}, ValueError),
        ({"lci": 17, "bits": 12, "resolution": 12}, ValueError),
        ({"lci": "34"}, TypeError),
        ({"lci": 34.0}, TypeError),
        ({"lci": 34, "block_size": 16}, ValueError),
        ({"lci": 34, "ref_interval": 64}, ValueError),
        ({}, ValueError),
        ({"block_size": 16}, ValueError),
        ({"lci": 34, "samples": -1}, ValueError),
        ({"lci": 34, "samples": 2.0}, TypeError),
        ({"lci": 34, "segment_size": -64}, ValueError),
    ],
)
def test_bad_arguments_raise_before_the_library(arguments, error):
    with pytest.raises(error):
        zerik.decode(WORKED.read_bytes(), **arguments)


@pytest.mark.parametrize("lci, low", [(256, 0), (300, 44), (0x1FF, 255)])
def test_an_lci_over_255_is_refused_as_zerik_refuses_it(lci, low):
    message = f"^lci must be between 0 and 255, not {lci} \\(Quenby would take its low 8 bits, {low}\\)$"
    with pytest.raises(ValueError, match=message):
        zerik.decode(EXAMPLE.read_bytes(), lci)
    with pytest.raises(ValueError, match=message):
        zerik.params_from_lci(lci)
    assert zerik.params_from_lci(255) == zerik.Params(64, 128, 0, 1, 16)


def test_decoding_into_the_callers_array():
    packet = EXAMPLE.read_bytes()
    expected = zerik.decode(packet, EXAMPLE_LCI)
    out = np.full(10_000, 7, dtype=np.uint16)
    decoded, report = zerik.decode_with_report(packet, EXAMPLE_LCI, out=out)
    assert decoded.base is out or np.shares_memory(decoded, out)
    assert decoded.ctypes.data == out.ctypes.data and decoded.size == report.samples
    assert np.array_equal(decoded, expected)
    assert (out[expected.size :] == 7).all()  # what lies after the samples is left alone
    # Its size is the capacity, unless samples asks for fewer; any shape.
    small = np.zeros((10, 10), dtype=np.uint16)
    decoded, report = zerik.decode_with_report(packet, EXAMPLE_LCI, out=small)
    assert np.array_equal(decoded, expected[:100]) and report.end == zerik.End.CAPACITY
    assert np.shares_memory(decoded, small)
    decoded = zerik.decode_file(EXAMPLE, EXAMPLE_LCI, out=small, samples=40)
    assert np.array_equal(decoded, expected[:40])


_OUT = np.zeros(64, dtype=np.uint16)
_READ_ONLY = np.zeros(64, dtype=np.uint16)
_READ_ONLY.flags.writeable = False


@pytest.mark.parametrize(
    "out, options, error, message",
    [
        ([0] * 64, {}, TypeError, "numpy array"),
        (np.zeros(64, dtype=np.int16), {}, TypeError, "uint16"),
        (np.zeros(64, dtype=">u2" if np.little_endian else "<u2"), {}, TypeError, "byte order"),
        (np.zeros(64, dtype=np.uint32), {}, TypeError, "uint16"),
        (np.zeros(128, dtype=np.uint16)[::2], {}, ValueError, "contiguous"),
        (np.zeros((8, 16), dtype=np.uint16).T, {}, ValueError, "contiguous"),
        (_READ_ONLY, {}, ValueError, "writable"),
        (_OUT, {"samples": 65}, ValueError, "holds 64 samples"),
    ],
)
def test_an_unfit_output_array_is_refused_before_decoding(out, options, error, message):
    before = np.array(out, copy=True)
    with pytest.raises(error, match=message):
        zerik.decode(EXAMPLE.read_bytes(), EXAMPLE_LCI, out=out, **options)
    assert np.array_equal(np.asarray(out), before)


def test_an_output_array_over_the_coded_data_is_refused():
    room = np.zeros(8192, dtype=np.uint16)
    packet = EXAMPLE.read_bytes()
    room.view(np.uint8)[: len(packet)] = np.frombuffer(packet, dtype=np.uint8)
    with pytest.raises(ValueError, match="overlap"):
        zerik.decode(room.view(np.uint8)[: len(packet)], EXAMPLE_LCI, out=room)


def test_missing_file_is_an_os_error(tmp_path):
    with pytest.raises(FileNotFoundError):
        zerik.decode_file(tmp_path / "absent.aec", EXAMPLE_LCI)


def test_decode_prints_nothing(capfd):
    zerik.decode_file(EXAMPLE, EXAMPLE_LCI)
    zerik.decode(EXAMPLE.read_bytes()[:100], EXAMPLE_LCI)
    with pytest.raises(zerik.ZerikError):
        zerik.decode(b"\0", 0)
    zerik.quicklook(EXAMPLE, EXAMPLE_LCI)
    assert capfd.readouterr() == ("", "")


def test_lci_and_params_go_both_ways():
    for block_size in [8, 16, 32, 64]:
        for ref_interval in [32, 64, 128]:
            for mode in [0, 1]:
                lci = zerik.lci_for(block_size, ref_interval, mode)
                assert zerik.params_from_lci(lci) == zerik.Params(
                    block_size, ref_interval, 0, mode, 16
                )
    assert zerik.lci_for(16, 64) == EXAMPLE_LCI


@pytest.mark.parametrize("arguments", [(7, 32), (8, 16), (8, 32, 2)])
def test_lci_for_refuses_what_no_lci_selects(arguments):
    with pytest.raises(zerik.ZerikError) as raised:
        zerik.lci_for(*arguments)
    assert raised.value.status == -3


def test_status_texts():
    assert zerik.status_text(0) == "ok"
    assert zerik.status_text(12345) == "unknown status"
    texts = [zerik.status_text(status) for status in range(-5, 1)]
    assert len(set(texts)) == len(texts)


def test_errors_and_reports_travel_through_pickle():
    error = pickle.loads(pickle.dumps(zerik.ZerikError(-2)))
    assert (error.status, error.text) == (-2, zerik.status_text(-2))
    report = zerik.decode_with_report(WORKED.read_bytes(), WORKED_LCI)[1]
    assert pickle.loads(pickle.dumps(report)) == report


def test_versions_agree():
    assert zerik.version() == zerik.__version__


def _aec_stream(tmp_path, raw, bits, block_size, ref_interval, options):
    source, coded = tmp_path / "samples.raw", tmp_path / "samples.aec"
    source.write_bytes(raw)
    subprocess.run([aec_executable(), "-n", str(bits), "-j", str(block_size), "-r",
                    str(ref_interval), *options, source, coded], check=True)
    return coded.read_bytes()


# (bits, signed, storage as libaec reads it, aec's options, the flag byte)
WIDTHS = [
    (8, False, "u1", [], zerik.PREPROCESS),
    (8, True, "i1", ["-s"], zerik.SIGNED | zerik.PREPROCESS),
    (12, True, "<i2", ["-s"], zerik.SIGNED | zerik.PREPROCESS),
    (16, False, ">u2", ["-m"], zerik.MSB | zerik.PREPROCESS),
    (24, False, "3>", ["-3", "-m"], 14),  # GRIB2's ccsdsFlags as ecCodes writes them
    (24, True, "<i4", ["-s"], zerik.SIGNED | zerik.PREPROCESS),
    (32, False, "<u4", ["-N"], 0),
    (32, True, ">i4", ["-s", "-m"], zerik.SIGNED | zerik.MSB | zerik.PREPROCESS),
]


@pytest.mark.parametrize("bits, signed, storage, options, flags", WIDTHS)
def test_every_width_and_sign_decodes_libaecs_streams(tmp_path, bits, signed, storage, options, flags):
    count = 3000
    rng = np.random.default_rng(bits)
    low, high = (-(1 << (bits - 1)), (1 << (bits - 1)) - 1) if signed else (0, (1 << bits) - 1)
    walk = np.cumsum(rng.integers(-40, 41, count)) + (low + high) // 2
    walk[1000:1100] = rng.integers(low, high, 100, endpoint=True)  # the whole range: no compression
    walk[2000:2600] = low  # zero blocks
    original = np.clip(walk, low, high)
    # libaec's encoder reads n-bit two's complement, not sign-extended.
    coded = original & ((1 << bits) - 1)
    if storage == "3>":  # 3 bytes, most significant first
        raw = np.frombuffer(coded.astype(">u4").tobytes(), np.uint8).reshape(-1, 4)[:, 1:].tobytes()
    else:
        raw = coded.astype(storage.replace("i", "u")).tobytes()
    stream = _aec_stream(tmp_path, raw, bits, 16, 32, options)
    by_flags, report = zerik.decode_with_report(stream, block_size=16, ref_interval=32, segment_size=64,
                                                samples=count, bits=bits, flags=flags)
    by_words = zerik.decode(stream, block_size=16, ref_interval=32, segment_size=64, samples=count,
                            bits=bits, signed=signed, msb="-m" in options, flags=flags & ~zerik.SIGNED)
    size = 1 if bits <= 8 else 2 if bits <= 16 else 4
    assert by_flags.dtype == np.dtype(f"{'i' if signed else 'u'}{size}") == by_words.dtype
    assert by_flags.dtype.isnative
    assert np.array_equal(by_flags, original) and np.array_equal(by_words, original)
    assert report.complete_samples == report.samples == count and report.end == zerik.End.CLEAN
    room = np.zeros(count + 5, dtype=by_flags.dtype)
    into = zerik.decode(stream, block_size=16, ref_interval=32, segment_size=64, samples=count,
                        bits=bits, flags=flags, out=room)
    assert np.shares_memory(into, room) and np.array_equal(into, original)
    with pytest.raises(TypeError, match="dtype"):
        zerik.decode(stream, block_size=16, ref_interval=32, bits=bits, flags=flags,
                     out=np.zeros(count, dtype=np.float64))
