"""zerik.index, zerik.decode_range and zerik.Decoder against the whole
decode, on streams that libaec's encoder codes."""

from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pytest
from conftest import signal

import zerik
from zerik import _library as lib

# Room for everything a stream codes, past its last sample (a last segment
# of zero blocks) included, as the stream decoder gives it.
ALL = 1 << 24


def walk24(count, seed):
    rng = np.random.default_rng(seed)
    walk = np.cumsum(rng.integers(-3000, 3001, count)) + (1 << 23)
    return np.clip(walk, 0, (1 << 24) - 1).astype(np.uint32)


def three_bytes(samples):
    return samples.astype("<u4").view(np.uint8).reshape(-1, 4)[:, :3].reshape(-1)


# Each stream: its coding keywords, and how it is made (samples, stream)
# with aec_encode.
def _stream_16(encode):
    samples = signal(150_000, seed=3)  # more than a room of the decoder's
    return samples, encode(samples, 16, 32)


def _stream_8(encode):
    samples = signal(20_011, bits=8, seed=4).astype(np.uint8)
    return samples, encode(samples, 8, 64, bits=8, storage="u1")


def _stream_24(encode):
    samples = walk24(9_000, seed=5)
    return samples, encode(three_bytes(samples), 32, 16, bits=24, storage="u1", options=["-3"])


STREAMS = {
    "n16 J16 r32": (dict(block_size=16, ref_interval=32), _stream_16),
    "n8 J8 r64": (dict(block_size=8, ref_interval=64, bits=8), _stream_8),
    "n24 3-byte J32 r16": (
        dict(block_size=32, ref_interval=16, bits=24, flags=zerik.PREPROCESS | zerik.THREE_BYTE),
        _stream_24,
    ),
}


@pytest.fixture(scope="module", params=sorted(STREAMS))
def coded(request, aec_encode):
    """(coding keywords, original samples, stream, whole decode, its report)."""
    keywords, make = STREAMS[request.param]
    keywords = dict(keywords, segment_size=64)
    original, stream = make(aec_encode)
    whole, report = zerik.decode_with_report(stream, samples=ALL, **keywords)
    assert np.array_equal(whole[: original.size], original)
    return keywords, original, stream, whole, report


def test_ranges_from_random_first_samples_are_the_whole_decodes(coded):
    keywords, original, stream, whole, report = coded
    where = zerik.index(stream, **keywords)
    interval = where.interval_samples
    assert where.samples == whole.size and where.report == report
    assert where.offsets.dtype == np.uint64 and where.offsets[0] == 0
    assert len(where) >= -(-whole.size // interval)
    rng = np.random.default_rng(11)
    firsts = [0, interval - 1, interval, whole.size - 1] + list(rng.integers(0, whole.size, 20))
    for first in firsts:
        count = int(rng.integers(0, min(3 * interval, whole.size - first) + 1))
        part = zerik.decode_range(stream, where, first, count)
        assert part.dtype == whole.dtype
        assert np.array_equal(part, whole[first : first + count]), (first, count)
    # The offsets alone, as stored beside the data, with the parameters.
    stored = where.offsets.astype(np.int64).tolist()
    first = whole.size // 2
    part = zerik.decode_range(stream, stored, first, 100, **keywords)
    assert np.array_equal(part, whole[first : first + 100])


@pytest.mark.parametrize("largest", [1, 40, 3000, 200_000])
def test_decoder_in_random_chunks_gives_the_whole_decode(coded, largest):
    keywords, _, stream, whole, report = coded
    if largest == 1:
        stream = stream[:5000]  # byte by byte: a few intervals are enough
        whole, report = zerik.decode_with_report(stream, samples=ALL, **keywords)
    rng = np.random.default_rng(largest)
    decoder = zerik.Decoder(**keywords)
    parts = []
    at = 0
    while at < len(stream):
        size = int(rng.integers(1, largest + 1))
        parts.append(decoder.decode(memoryview(stream)[at : at + size]))
        at += size
    before = decoder.report
    assert before.end == zerik.End.CLEAN and before.samples <= whole.size
    parts.append(decoder.flush())
    assert all(part.dtype == whole.dtype for part in parts)
    assert np.array_equal(np.concatenate(parts), whole)
    assert decoder.report == report
    assert decoder.flush().size == 0


def test_a_cut_stream_gets_the_whole_decodes_diagnosis(coded):
    keywords, _, stream, _, _ = coded
    for cut in (1, len(stream) // 3, len(stream) - 1):
        whole, report = zerik.decode_with_report(stream[:cut], samples=ALL, **keywords)
        with zerik.Decoder(**keywords) as decoder:
            given = [decoder.decode(stream[at : min(at + 777, cut)]) for at in range(0, cut, 777)]
            given.append(decoder.flush())
            assert np.array_equal(np.concatenate(given), whole)
            assert decoder.report == report
        assert report.end == zerik.End.TRUNCATED
        # A range that the cut reaches gives what there is, and says so.
        first = report.complete_samples // 2
        part, range_report = zerik.decode_range_with_report(
            stream[:cut], zerik.index(stream, **keywords), first, whole.size, **keywords
        )
        assert np.array_equal(part, whole[first:]) and range_report.end == zerik.End.TRUNCATED


def test_an_index_holds_intervals_of_a_few_bits_each(aec_encode):
    # Constant samples: each interval a reference and a zero run, far more
    # intervals than a bit a sample would leave room for.
    samples = np.full(64 * 16 * 8, 1234, dtype=np.uint16)
    stream = aec_encode(samples, 16, 8)
    where = zerik.index(stream, block_size=16, ref_interval=8, segment_size=64)
    assert len(where) == 64 + 1 and where.samples == samples.size
    assert np.array_equal(zerik.decode_range(stream, where, 1000, 3000), samples[1000:4000])


def test_ranges_and_decoders_refuse_what_they_cannot_decode(coded):
    keywords, _, stream, whole, _ = coded
    where = zerik.index(stream, **keywords)
    end = whole.size
    with pytest.raises(ValueError, match=f"gives 10 of the 20 samples from sample {end - 10}"):
        zerik.decode_range(stream, where, end - 10, 20)
    with pytest.raises(ValueError, match="past the end"):
        zerik.decode_range(stream, where, len(where) * where.interval_samples, 1)
    with pytest.raises(ValueError, match="past the end"):
        zerik.decode_range(stream, where.offsets[:1], where.interval_samples, 1, **keywords)
    # An offset past the data is no index of it: the library refuses it.
    with pytest.raises(zerik.ZerikError) as refused:
        zerik.decode_range(stream, [0, 8 * len(stream) + 8], where.interval_samples, 1, **keywords)
    assert refused.value.status == lib.E_BAD_ARGUMENT
    with pytest.raises(ValueError, match="index was made with"):
        zerik.decode_range(stream, where, 0, 1, block_size=8, ref_interval=8)
    with pytest.raises(ValueError, match="give an lci"):
        zerik.decode_range(stream, where.offsets, 0, 1)
    with pytest.raises(TypeError, match="1-d array of integers"):
        zerik.decode_range(stream, where.offsets.astype(float), 0, 1, **keywords)
    with pytest.raises(ValueError, match="negative"):
        zerik.decode_range(stream, [-8], 0, 1, **keywords)
    with pytest.raises(ValueError, match="first must be"):
        zerik.decode_range(stream, where, -1, 1)
    with pytest.raises(ValueError, match="empty"):
        zerik.index(b"", **keywords)
    decoder = zerik.Decoder(**keywords)
    decoder.flush()
    with pytest.raises(ValueError, match="stream is over"):
        decoder.decode(stream[:10])
    decoder.close()
    with pytest.raises(ValueError, match="closed"):
        decoder.report


def test_parameters_are_judged_before_any_data():
    for call in (
        lambda: zerik.Decoder(block_size=65, ref_interval=4),
        lambda: zerik.index(b"\0", block_size=16, ref_interval=4, bits=33),
    ):
        with pytest.raises(zerik.ZerikError) as refused:
            call()
        assert refused.value.status == lib.E_BAD_PARAMS
    with pytest.raises(TypeError, match="bytes-like"):
        zerik.Decoder(lci=34).decode("text")


def test_decoders_on_threads_each_decode_their_own_stream(aec_encode):
    streams = [aec_encode(signal(12_000, seed=seed), 16, 64) for seed in range(4)]
    expected = [zerik.decode(stream, lci=34, segment_size=64, samples=ALL) for stream in streams]

    def decode(number):
        stream = streams[number % len(streams)]
        decoder = zerik.Decoder(lci=34, segment_size=64)
        parts = [decoder.decode(stream[at : at + 999]) for at in range(0, len(stream), 999)]
        return number % len(streams), np.concatenate(parts + [decoder.flush()])

    with ThreadPoolExecutor(max_workers=8) as pool:
        for number, samples in pool.map(decode, range(32)):
            assert np.array_equal(samples, expected[number])

