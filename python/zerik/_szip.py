"""szip chunks (HDF5's filter 4) through zerik_szip_decode."""

import ctypes

import numpy as np

from . import _core
from . import _library as lib


class SzipParams:
    """HDF5's four szip parameters, checked once for every chunk of a dataset."""

    def __init__(self, options_mask, pixels_per_block, bits_per_pixel, pixels_per_scanline):
        self.c_params = lib.zerik_szip_params(
            _core._unsigned("options_mask", options_mask, 32),
            _core._unsigned("pixels_per_block", pixels_per_block, 32),
            _core._unsigned("bits_per_pixel", bits_per_pixel, 32),
            _core._unsigned("pixels_per_scanline", pixels_per_scanline, 32),
        )
        # An empty call judges the parameters with the library's own rules,
        # so that a dataset's or a codec's bad ones raise before any chunk.
        _core._check(
            lib.library().zerik_szip_decode(None, 0, ctypes.byref(self.c_params), 0, None, 0,
                                            None, None)
        )

    def decode_into(self, chunk, out, header=True):
        """Decodes `chunk` into the writable contiguous array `out`: returns
        (bytes written, Report)."""
        packet = _core.byte_view(chunk)
        room = _writable_bytes(out)
        written = ctypes.c_size_t()
        c_report = lib.zerik_report()
        _core._check(
            lib.library().zerik_szip_decode(
                packet.ctypes.data, packet.size, ctypes.byref(self.c_params), 1 if header else 0,
                room.ctypes.data, room.size, ctypes.byref(written), ctypes.byref(c_report),
            )
        )
        return written.value, _core.Report._from_c(c_report)


def _writable_bytes(out):
    array = np.asarray(out) if not isinstance(out, np.ndarray) else out
    if not array.flags.c_contiguous or not array.flags.writeable:
        raise ValueError("out must be a writable C-contiguous array")
    return array.reshape(-1).view(np.uint8)
