"""GRIB2 fields of template 5.42 against ecCodes (which decodes through
libaec): ECMWF's own CCSDS samples and fields coded here at every width."""

import struct
from pathlib import Path

import numpy as np
import pytest

import zerik
import zerik.grib2
from grib2_files import MISSING, coded_message, field_values
from grib2_files import sections as _sections

eccodes = pytest.importorskip("eccodes")

SAMPLES = Path("/usr/share/eccodes/ifs_samples/grib1_mlgrib2_ccsds")


def eccodes_values(path):
    """Each message's values as ecCodes gives them, MISSING where the bitmap has none."""
    found = []
    with open(path, "rb") as file:
        while (handle := eccodes.codes_grib_new_from_file(file)) is not None:
            found.append(eccodes.codes_get_values(handle))
            eccodes.codes_release(handle)
    return found


# (bits, decimal scale, bitmap): every width ecCodes codes, both signs of D.
CODED = [
    (8, 0, False),
    (12, 1, False),
    (16, 2, False),
    (16, -1, True),
    (24, 3, False),
    (24, 0, True),
    (32, 2, False),
]


@pytest.fixture(scope="module")
def coded_file(tmp_path_factory):
    """One file of every CODED field, with bytes between two of the messages."""
    path = tmp_path_factory.mktemp("grib2") / "coded.grib2"
    pieces = []
    for number, (bits, decimal, bitmap) in enumerate(CODED):
        values = field_values(180 * 40, seed=number)
        if bitmap:
            values[::7] = MISSING
        pieces.append(coded_message(values, bits, decimal, bitmap))
    pieces.insert(2, b"\0junk\n")
    path.write_bytes(b"".join(pieces))
    return path


def assert_same(field, expected):
    missing = expected == MISSING
    assert np.array_equal(np.isnan(field.values), missing)
    # Bit for bit: the same arithmetic as ecCodes'.
    assert np.array_equal(field.values[~missing], expected[~missing])


@pytest.mark.parametrize("name", ["gg_sfc_grib2.tmpl", "gg_ml.tmpl"])
def test_ecmwfs_ccsds_samples_give_eccodes_values(name):
    (field,) = zerik.grib2.read(SAMPLES / name)
    (expected,) = eccodes_values(SAMPLES / name)
    assert (field.bits_per_value, field.ccsds_flags, field.block_size, field.rsi) == (16, 14, 32, 128)
    assert field.values.dtype == np.float64
    assert field.report.end == zerik.End.CLEAN and field.report.samples == expected.size
    assert_same(field, expected)


def test_fields_of_every_width_give_eccodes_values(coded_file):
    fields = zerik.grib2.read(coded_file)
    expected = eccodes_values(coded_file)
    assert [field.bits_per_value for field in fields] == [bits for bits, _, _ in CODED]
    assert [field.decimal_scale_factor for field in fields] == [d for _, d, _ in CODED]
    for field, values in zip(fields, expected):
        assert field.ccsds_flags == 14  # ecCodes' 3-byte | MSB | preprocessed
        assert field.report.end == zerik.End.CLEAN
        assert_same(field, values)


def test_constant_field_has_no_stream():
    values = np.full(180 * 10, 273.15)
    message = coded_message(values, 16, decimal=2)
    (field,) = zerik.grib2.read_bytes(message)
    assert field.bits_per_value == 0 and field.report is None
    handle = eccodes.codes_new_from_message(message)
    assert np.array_equal(field.values, eccodes.codes_get_values(handle))
    eccodes.codes_release(handle)


def test_cut_stream_is_reported_with_nan_where_no_values_came():
    values = field_values(180 * 40, seed=9)
    message = bytearray(coded_message(values, 16, decimal=2))
    start, length = _sections(message)[7]
    keep = 5 + (length - 5) // 2
    cut = message[: start + keep] + message[start + length :]
    struct.pack_into(">IB", cut, start, keep, 7)
    struct.pack_into(">Q", cut, 8, len(cut))
    (field,) = zerik.grib2.read_bytes(cut)
    (whole,) = zerik.grib2.read_bytes(message)
    count = field.report.complete_samples
    assert 0 < count < values.size
    assert np.array_equal(field.values[:count], whole.values[:count])
    assert np.isnan(field.values[count:]).all()


def test_other_editions_and_templates_are_named():
    with pytest.raises(zerik.grib2.Grib2Error, match="message 1 at byte 0: GRIB edition 1"):
        zerik.grib2.read(SAMPLES / "gg_sfc.tmpl")
    with pytest.raises(zerik.grib2.Grib2Error, match=r"template 5\.51 \(spectral complex packing\)"):
        zerik.grib2.read(SAMPLES / "sh_ml.tmpl")


# (octet of section 5, its bytes): bits per value, block size, rsi.
DAMAGED_PARAMETERS = [(19, b"\x28"), (22, b"\x00"), (22, b"\x41"), (23, b"\x00\x00")]


@pytest.mark.parametrize("octet, damage", DAMAGED_PARAMETERS)
def test_ccsds_parameters_out_of_range_name_their_message(coded_file, octet, damage):
    data = bytearray(coded_file.read_bytes())
    second = data.find(b"GRIB", 1)
    start, _ = _sections(data[second:])[5]
    data[second + start + octet : second + start + octet + len(damage)] = damage
    with pytest.raises(zerik.grib2.Grib2Error,
                       match=f"message 2 at byte {second}: section 5's CCSDS parameters"):
        zerik.grib2.read_bytes(data)


@pytest.mark.parametrize("cut", [10, 30, -3])
def test_message_cut_short_is_an_error(coded_file, cut):
    first = coded_file.read_bytes()
    (length,) = struct.unpack_from(">Q", first, 8)
    with pytest.raises(zerik.grib2.Grib2Error, match="message 1 at byte 0"):
        zerik.grib2.read_bytes(first[: cut if cut > 0 else length + cut])


def test_file_without_messages_has_no_fields(tmp_path):
    (tmp_path / "empty").write_bytes(b"not grib")
    assert zerik.grib2.read(tmp_path / "empty") == []
