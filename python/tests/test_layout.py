"""The ctypes declarations against zerik_core.h and the library itself: a
field, constant or argument out of step with C would read garbage silently."""

import ctypes
import re

import pytest
from conftest import HEADER, WORKED, WORKED_LCI

import zerik
from zerik import _library as lib

HEADER_TEXT = HEADER.read_text()

C_TYPES = {
    "size_t": ctypes.c_size_t,
    "uint64_t": ctypes.c_uint64,
    "uint32_t": ctypes.c_uint32,
    "int": ctypes.c_int,
}


def header_defines():
    return {
        name: int(value)
        for name, value in re.findall(r"#define (ZERIK_\w+) \(?(-?\d+)\)?", HEADER_TEXT)
    }


def header_fields(struct):
    body = re.search(r"typedef struct %s \{(.*?)\} %s;" % (struct, struct), HEADER_TEXT, re.S)
    body = re.sub(r"/\*.*?\*/", "", body.group(1), flags=re.S)
    fields = []
    for c_type, name, length in re.findall(r"(\w+) (\w+)(?:\[(\w+)\])?;", body):
        field_type = C_TYPES[c_type]
        if length:
            field_type = field_type * header_defines()[length]
        fields.append((name, field_type))
    return fields


def ctypes_fields(record):
    return [(name, field_type) for name, field_type in record._fields_]


def same_type(one, other):
    if issubclass(one, ctypes.Array) and issubclass(other, ctypes.Array):
        return one._type_ == other._type_ and one._length_ == other._length_
    return one == other


@pytest.mark.parametrize("record", [lib.zerik_params, lib.zerik_report, lib.zerik_block,
                                    lib.zerik_szip_params])
def test_records_have_the_headers_fields_in_order(record):
    declared = header_fields(record.__name__)
    mirrored = ctypes_fields(record)
    assert [name for name, _ in mirrored] == [name for name, _ in declared]
    for (name, mirrored_type), (_, declared_type) in zip(mirrored, declared):
        assert same_type(mirrored_type, declared_type), name


def test_every_constant_of_the_header_is_mirrored():
    for name, value in header_defines().items():
        short = name[len("ZERIK_") :]
        short = {"3BYTE": "THREE_BYTE"}.get(short, short)
        if short.startswith("VERSION_"):
            continue
        assert getattr(lib, short) == value, name
    assert [end.value for end in zerik.End] == [
        value for name, value in header_defines().items() if name.startswith("ZERIK_END_")
    ]


def test_version_macros_match_the_package_and_the_library():
    defines = header_defines()
    macros = "%d.%d.%d" % tuple(defines[f"ZERIK_VERSION_{part}"] for part in ("MAJOR", "MINOR", "PATCH"))
    assert macros == zerik.__version__ == zerik.version()
    assert defines["ZERIK_VERSION_MAJOR"] == lib.ABI_MAJOR


ARGUMENT_TYPES = {
    "const uint8_t *": ctypes.c_void_p,
    "uint16_t *": ctypes.c_void_p,
    "void *": ctypes.c_void_p,
    "const zerik_params *": ctypes.POINTER(lib.zerik_params),
    "zerik_params *": ctypes.POINTER(lib.zerik_params),
    "zerik_report *": ctypes.POINTER(lib.zerik_report),
    "const zerik_szip_params *": ctypes.POINTER(lib.zerik_szip_params),
    "zerik_block *": ctypes.POINTER(lib.zerik_block),
    "size_t *": ctypes.POINTER(ctypes.c_size_t),
    "uint64_t *": ctypes.POINTER(ctypes.c_uint64),
    "const uint64_t *": ctypes.POINTER(ctypes.c_uint64),
    # The stream decoder is opaque: a pointer to it, and where to put one.
    "zerik_stream *": ctypes.c_void_p,
    "const zerik_stream *": ctypes.c_void_p,
    "zerik_stream **": ctypes.POINTER(ctypes.c_void_p),
    "void": None,
    "uint32_t *": ctypes.POINTER(ctypes.c_uint32),
    "zerik_narrate_fn": lib.zerik_narrate_fn,
    "const char *": ctypes.c_char_p,
    **C_TYPES,
}


def type_of(declaration):
    """The type of "const uint8_t *data" or "const char *": "const uint8_t *"."""
    base, stars = re.fullmatch(r"\s*(.*?)\s*(\**)\s*(?:\w+)?\s*", declaration).group(1, 2)
    return ARGUMENT_TYPES[base + " " + stars if stars else base]


def header_prototype(function):
    result, arguments = re.search(
        r"ZERIK_CORE_API ([^;(]*?)\b%s\(([^)]*)\);" % function, HEADER_TEXT
    ).group(1, 2)
    result = type_of(result if "*" in result else result + " _")
    arguments = [
        type_of(" ".join(argument.split())) for argument in arguments.split(",") if argument != "void"
    ]
    return result, arguments


@pytest.mark.parametrize("function", sorted(lib._PROTOTYPES))
def test_prototypes_match_the_header(function):
    assert lib._PROTOTYPES[function] == header_prototype(function)


def test_the_library_fills_exactly_the_mirrored_report():
    # The report lies in a larger buffer of a fill pattern: the library must
    # set every field (no pattern left in one) and nothing beyond them.
    spare = 64
    size = ctypes.sizeof(lib.zerik_report)
    buffer = (ctypes.c_ubyte * (size + spare))(*([0xA5] * (size + spare)))
    report = lib.zerik_report.from_buffer(buffer)
    packet = WORKED.read_bytes()
    params = lib.zerik_params()
    lib.library().zerik_params_from_lci(WORKED_LCI, ctypes.byref(params))
    samples = (ctypes.c_uint16 * 16)()
    status = lib.library().zerik_decode(
        packet, len(packet), ctypes.byref(params), samples, 16, ctypes.byref(report)
    )
    assert status == 0
    assert bytes(buffer[size:]) == b"\xa5" * spare
    expected_options = [0] * lib.OPTION_COUNT
    expected_options[lib.OPTION_ZERO_BLOCK] = 1
    expected_options[lib.OPTION_SPLIT_K0 + 1] = 1
    assert (report.samples, report.blocks, report.references) == (16, 2, 1)
    assert list(report.option_blocks) == expected_options
    assert (report.bits_used, report.bits_left, report.end) == (43, 5, lib.END_CLEAN)
