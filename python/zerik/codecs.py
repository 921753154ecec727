"""numcodecs codecs that decode with ZerikCore, for zarr and kerchunk.

    import numcodecs
    codec = numcodecs.get_codec({"id": "zerik_szip", "options_mask": 141,
                                 "pixels_per_block": 32, "bits_per_pixel": 16,
                                 "pixels_per_scanline": 1000})

Both are found by their ids through the package's `numcodecs.codecs` entry
point. They decode only: encoding is libaec's (libsz for szip).

    zerik_szip  HDF5's szip chunks (filter 4): its four parameters as the
                dataset's filter holds them; header=True when the chunk begins
                with HDF5's 4-byte size, as HDF5 stores it
    zerik_aec   libaec's streams: bits_per_sample, block_size, rsi and flags
                as libaec and GRIB2's section 5 state them; the output is
                libaec's byte layout of those flags. samples, the count of a
                chunk, is what a stream decodes to without out (zarr's chunk
                size: a stream does not know its own length, and one cut
                between two blocks looks whole without it). With out, zerik_szip
                wants out of the chunk's size exactly; a chunk or stream that
                does not fill out raises ValueError.
"""

import numpy as np
from numcodecs.abc import Codec

from . import _core
from . import _szip


def _room(out):
    """The bytes of the caller's `out`, written where they lie."""
    array = out if isinstance(out, np.ndarray) else np.frombuffer(out, dtype=np.uint8)
    if not array.flags.c_contiguous or not array.flags.writeable:
        raise ValueError("out must be a writable C-contiguous buffer")
    return array.reshape(-1).view(np.uint8)


class _DecodeOnly(Codec):
    def encode(self, buf):
        raise NotImplementedError(f"{self.codec_id} decodes only: encode with libaec")


class ZerikSzip(_DecodeOnly):
    """HDF5's szip (filter 4) chunks."""

    codec_id = "zerik_szip"

    def __init__(self, options_mask, pixels_per_block, bits_per_pixel, pixels_per_scanline,
                 header=True):
        self.options_mask = options_mask
        self.pixels_per_block = pixels_per_block
        self.bits_per_pixel = bits_per_pixel
        self.pixels_per_scanline = pixels_per_scanline
        self.header = bool(header)
        self._params = _szip.SzipParams(options_mask, pixels_per_block, bits_per_pixel,
                                        pixels_per_scanline)

    def decode(self, buf, out=None):
        chunk = _core.byte_view(buf)
        declared = None
        if self.header:
            if chunk.size < 4:
                raise ValueError(f"a chunk of {chunk.size} bytes has no size header")
            declared = int.from_bytes(chunk[:4].tobytes(), "little")
        elif out is None:
            raise ValueError("zerik_szip without the size header needs out: its size")
        if out is None:
            out = np.empty(declared, dtype=np.uint8)
        room = _room(out)
        # An out of another size would take part of the chunk, or leave
        # bytes of it unwritten, without a word.
        if declared is not None and room.size != declared:
            raise ValueError(f"out holds {room.size} bytes for a chunk of {declared}")
        written, report = self._params.decode_into(chunk, room, header=self.header)
        if written < room.size:
            raise ValueError(
                f"the chunk decodes to {written} of {room.size} bytes (stream end: {report.end})"
            )
        return out


class ZerikAec(_DecodeOnly):
    """libaec's streams (CCSDS 121.0, as GRIB2's template 5.42 holds them)."""

    codec_id = "zerik_aec"

    def __init__(self, bits_per_sample, block_size, rsi, flags=_core.PREPROCESS, samples=None):
        self.bits_per_sample = bits_per_sample
        self.block_size = block_size
        self.rsi = rsi
        self.flags = flags
        self.samples = samples
        # 0 would mean 16 to ZerikCore; libaec and GRIB2 have no such value.
        if _core._unsigned("bits_per_sample", bits_per_sample, 32) not in range(1, 33):
            raise ValueError(f"bits_per_sample must be 1 to 32, not {bits_per_sample}")
        self._params = _core.coding_params(
            block_size=block_size, ref_interval=rsi, segment_size=64, bits=bits_per_sample,
            flags=flags,
        )

    def _whole(self, data, room):
        """(bytes of the whole blocks decoded into room, Report): the
        samples of a block that the stream's end cut are not data."""
        _, report = _core.decode_bytes_into(data, self._params, room)
        return report.complete_samples * _core.sample_bytes(self._params), report

    def decode(self, buf, out=None):
        if out is not None:
            room = _room(out)
            written, report = self._whole(buf, room)
            if written < room.size:
                raise ValueError(
                    f"the stream decodes to {written} of {room.size} bytes (stream end: {report.end})"
                )
            return out
        data = _core.byte_view(buf)
        if self.samples is not None:
            room = np.empty(self.samples * _core.sample_bytes(self._params), dtype=np.uint8)
            return self.decode(data, out=room)
        # Without a count the stream alone says how long it is: decode until
        # the room is no longer what stopped it. A stream that ends in a run
        # of zero blocks to the end of its segment gives that whole segment.
        room = np.empty(max(4096, 8 * data.size), dtype=np.uint8)
        while True:
            written, report = self._whole(data, room)
            if report.end == _core.End.TRUNCATED:
                raise ValueError(
                    f"the stream is cut: it ends inside a block, after {written} bytes of samples"
                )
            if report.end != _core.End.CAPACITY:
                return room[:written].copy() if written < room.size // 2 else room[:written]
            room = np.empty(2 * room.size, dtype=np.uint8)
