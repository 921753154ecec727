"""GRIB edition 2 fields packed with CCSDS 121.0 (data representation
template 5.42), read without ecCodes.

    import zerik.grib2
    for field in zerik.grib2.read("forecast.grib2"):
        print(field.bits_per_value, field.values.mean())

Sections 0 to 7 of each message are parsed here; section 7's stream is
decoded by ZerikCore with section 5's parameters, passed as GRIB2 states
them (its ccsdsFlags byte holds the bits of zerik_params.flags).
"""

import os
import struct
from dataclasses import dataclass
from typing import List, Optional

import numpy as np

from . import _core

CCSDS_TEMPLATE = 42
SEGMENT_SIZE = 64  # GRIB2's streams are libaec's: the standard's segment

_TEMPLATE_NAMES = {
    0: "grid point simple packing",
    1: "matrix values simple packing",
    2: "grid point complex packing",
    3: "complex packing and spatial differencing",
    4: "IEEE floating point",
    40: "JPEG 2000",
    41: "PNG",
    50: "spectral simple packing",
    51: "spectral complex packing",
    61: "simple packing with logarithmic preprocessing",
    200: "run length packing",
}


class Grib2Error(ValueError):
    """A file that is not GRIB2 of template 5.42, or a message cut short."""


@dataclass(frozen=True)
class Field:
    """One field: its values and how they were coded."""

    values: np.ndarray  # float64, (R + X * 2^E) * 10^-D at each grid point; NaN where the
    # bitmap marks none
    bits_per_value: int  # n; 0 is a constant field with no coded stream
    ccsds_flags: int  # section 5's CCSDS options: libaec's flags, zerik_params.flags
    block_size: int  # J
    rsi: int  # r: blocks per reference sample interval
    report: Optional[_core.Report]  # the decoding's diagnosis; None for a constant field
    reference_value: float  # R
    binary_scale_factor: int  # E
    decimal_scale_factor: int  # D
    discipline: int  # section 0's discipline
    offset: int  # where its message begins in the file


def _sign_magnitude(raw):
    return -(raw & 0x7FFF) if raw & 0x8000 else raw


def _template_name(number):
    name = _TEMPLATE_NAMES.get(number)
    return f"5.{number} ({name})" if name else f"5.{number}"


_PIECE = 1 << 14


class _Message:
    def __init__(self, data, offset, number, buffers=None):
        self.data, self.offset, self.number = data, offset, number
        self.buffers = {} if buffers is None else buffers

    def scratch(self, dtype, count):
        """An array of `count` samples, reused by the messages of one read:
        fresh memory for each would cost its page faults every time."""
        held = self.buffers.get(dtype)
        if held is None or held.size < count:
            held = self.buffers[dtype] = np.empty(count, dtype=dtype)
        return held[:count]

    def fail(self, text):
        raise Grib2Error(f"message {self.number} at byte {self.offset}: {text}")


def _sections(message, start, end):
    """(number, body start, body end) of each section after section 0."""
    data = message.data
    position = start
    while True:
        if end - position >= 4 and data[position : position + 4] == b"7777":
            return
        if end - position < 5:
            message.fail("ends without its end section 7777")
        length, number = struct.unpack_from(">IB", data, position)
        if length < 5 or length > end - position:
            message.fail(f"section {number} of {length} bytes does not fit the message")
        yield number, position, position + length
        position += length


def _bitmap(message, data, start, end, points, previous):
    indicator = data[start + 5]
    if indicator == 255:
        return None
    if indicator == 254:
        if previous is None:
            message.fail("section 6 reuses a bitmap that no earlier field defined")
        return previous
    if indicator != 0:
        message.fail(f"section 6 names predefined bitmap {indicator}, which is not read")
    bits = np.frombuffer(data, np.uint8, end - start - 6, start + 6)
    if bits.size * 8 < points:
        message.fail(f"section 6 holds {bits.size * 8} bits for {points} points")
    return np.unpackbits(bits, count=points).view(bool)


def _field(message, section5, section7, points, bitmap, discipline):
    data = message.data
    start, end = section5
    if end - start < 25:
        message.fail(f"section 5 of template 5.42 has {end - start} bytes, not 25")
    (count,) = struct.unpack_from(">I", data, start + 5)
    reference, e_raw, d_raw, bits, _, flags, block_size, rsi = struct.unpack_from(
        ">fHHBBBBH", data, start + 11
    )
    binary, decimal = _sign_magnitude(e_raw), _sign_magnitude(d_raw)
    present = points if bitmap is None else int(np.count_nonzero(bitmap))
    if count != present:
        message.fail(f"section 5 codes {count} values for {present} points with data")
    decoded = np.empty(count, dtype=np.float64)
    report = None
    if bits == 0:
        # A constant field: section 7 is empty, and R is the value itself, D
        # not applied, as ecCodes (which writes nearly all such files) both
        # writes and reads it.
        decoded.fill(reference)
    else:
        stream_start, stream_end = section7
        stream = memoryview(data)[stream_start + 5 : stream_end]
        try:
            params = _core.coding_params(
                block_size=block_size, ref_interval=rsi, segment_size=SEGMENT_SIZE, bits=bits,
                flags=flags,
            )
        except _core.ZerikError:
            message.fail(
                f"section 5's CCSDS parameters (bits {bits}, flags {flags}, block size "
                f"{block_size}, rsi {rsi}) are out of range"
            )
        samples, report = _core.run_decode(
            stream, params, count, out=message.scratch(_core.sample_dtype(params), count)
        )
        # The samples of a block that the stream's end cut are meaningless.
        good = report.complete_samples
        scale, tenths = 2.0**binary, 10.0**-decimal
        # A piece at a time, so that each pass over it finds it in the cache.
        for begin in range(0, good, _PIECE):
            piece = decoded[begin : min(begin + _PIECE, good)]
            np.multiply(samples[begin : begin + piece.size], scale, out=piece)
            piece += reference
            if decimal:
                # ecCodes multiplies by 10^-D rather than dividing by 10^D:
                # the same product, to the last bit, is what its users
                # compare with.
                piece *= tenths
        decoded[good:] = np.nan
    if bitmap is None:
        values = decoded
    else:
        values = np.full(points, np.nan)
        values[bitmap] = decoded
    return Field(
        values, bits, flags, block_size, rsi, report, reference, binary, decimal, discipline,
        message.offset,
    )


def _message_fields(message, end):
    data = message.data
    start = message.offset
    discipline, edition = data[start + 6], data[start + 7]
    if edition != 2:
        message.fail(f"GRIB edition {edition}; only edition 2 is read")
    (length,) = struct.unpack_from(">Q", data, start + 8)
    if length < 20 or length > end - start:
        message.fail(f"its length {length} passes the end of the file")
    fields = []
    points = None
    section5 = None
    bitmap = previous_bitmap = None
    for number, body, body_end in _sections(message, start + 16, start + length):
        if number == 3:
            if body_end - body < 10:
                message.fail("section 3 is too short")
            (points,) = struct.unpack_from(">I", data, body + 6)
        elif number == 5:
            if body_end - body < 11:
                message.fail("section 5 is too short")
            (template,) = struct.unpack_from(">H", data, body + 9)
            if template != CCSDS_TEMPLATE:
                message.fail(
                    f"data representation template {_template_name(template)}; "
                    "only 5.42 (CCSDS) is read"
                )
            section5 = (body, body_end)
        elif number == 6:
            if body_end - body < 6 or points is None:
                message.fail("section 6 comes without a grid (section 3) before it")
            bitmap = _bitmap(message, data, body, body_end, points, previous_bitmap)
            previous_bitmap = bitmap
        elif number == 7:
            if section5 is None or points is None:
                message.fail("section 7 comes without sections 3 and 5 before it")
            fields.append(_field(message, section5, (body, body_end), points, bitmap, discipline))
            section5 = None
    if not fields:
        message.fail("holds no data (section 7)")
    return fields, start + length


def read_bytes(data) -> List[Field]:
    """The fields of every GRIB2 message in `data` (bytes-like), in order."""
    data = bytes(data) if not isinstance(data, (bytes, bytearray)) else data
    fields = []
    position = 0
    number = 0
    buffers = {}
    while True:
        # As ecCodes does, bytes between messages are skipped.
        start = data.find(b"GRIB", position)
        if start < 0:
            break
        number += 1
        message = _Message(data, start, number, buffers)
        if len(data) - start < 16:
            message.fail("is cut short in section 0")
        found, position = _message_fields(message, len(data))
        fields.extend(found)
    return fields


def grid_points(data) -> List[int]:
    """The grid points of each field in `data` (bytes-like), in order,
    without decoding: what a field's values will hold."""
    data = bytes(data) if not isinstance(data, (bytes, bytearray)) else data
    points = []
    position = number = 0
    while (start := data.find(b"GRIB", position)) >= 0:
        number += 1
        message = _Message(data, start, number)
        if len(data) - start < 16:
            message.fail("is cut short in section 0")
        (length,) = struct.unpack_from(">Q", data, start + 8)
        if data[start + 7] != 2 or length < 20 or length > len(data) - start:
            _message_fields(message, len(data))  # raises what read() raises
        grid = None
        for section, body, body_end in _sections(message, start + 16, start + length):
            if section == 3 and body_end - body >= 10:
                (grid,) = struct.unpack_from(">I", data, body + 6)
            elif section == 7:
                if grid is None:
                    message.fail("section 7 comes without sections 3 and 5 before it")
                points.append(grid)
        position = start + length
    return points


def read(path) -> List[Field]:
    """The fields of every message of the GRIB2 file at `path`, in order.

    Raises Grib2Error for a message of another edition or data
    representation template (naming it), one cut short, or one whose
    section 5 holds CCSDS parameters out of range. A damaged coded
    stream is not raised: its field's report says how it ended, and the
    values it did not give are NaN.
    """
    with open(os.fspath(path), "rb") as file:
        return read_bytes(file.read())
