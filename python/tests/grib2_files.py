"""GRIB2 messages made by ecCodes for the tests (Python's and the CLI's):
CCSDS-packed fields of any width, with or without a bitmap."""

import struct

import numpy as np

MISSING = 9999.0


def sections(message):
    """(start, length) of each section of a message, by number."""
    position, found = 16, {}
    while message[position : position + 4] != b"7777":
        length, number = struct.unpack_from(">IB", message, position)
        found[number] = (position, length)
        position += length
    return found


def coded_message(values, bits, decimal=0, bitmap=False, packing="grid_ccsds", columns=180):
    """A GRIB2 message of `values` packed by ecCodes (with CCSDS unless
    `packing` says otherwise), `columns` points a row, its decimal scale
    factor then set to `decimal` (ecCodes' own packing with one misjudges the
    range and codes samples too wide for their bits)."""
    import eccodes

    handle = eccodes.codes_new_from_samples("GRIB2", eccodes.CODES_PRODUCT_GRIB)
    try:
        eccodes.codes_set(handle, "Ni", columns)
        eccodes.codes_set(handle, "Nj", len(values) // columns)
        eccodes.codes_set(handle, "packingType", packing)
        eccodes.codes_set(handle, "bitsPerValue", bits)
        if bitmap:
            eccodes.codes_set(handle, "bitmapPresent", 1)
            eccodes.codes_set(handle, "missingValue", MISSING)
        eccodes.codes_set_values(handle, values)
        message = bytearray(eccodes.codes_get_message(handle))
    finally:
        eccodes.codes_release(handle)
    if packing == "grid_ccsds":
        start, _ = sections(message)[5]
        struct.pack_into(">H", message, start + 17, abs(decimal) | (0x8000 if decimal < 0 else 0))
    return bytes(message)


def field_values(count, seed):
    rng = np.random.default_rng(seed)
    # Smooth with a few jumps, as weather fields are: every kind of block.
    values = np.cumsum(rng.normal(0, 0.5, count)) + 280.0
    values[count // 3 : count // 3 + 300] += rng.normal(0, 40, 300)
    values[count // 2 : count // 2 + 500] = 250.0
    return values
