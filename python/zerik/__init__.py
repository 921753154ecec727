"""Zerik for Python: decodes packets coded with the lossless algorithm of
CCSDS 121.0 into NumPy arrays, through the ZerikCore library.

    import zerik
    samples = zerik.decode(packet_bytes, lci=34)
    samples, report = zerik.decode_with_report(packet_bytes, lci=34)
    where = zerik.index(stream, lci=34)             # random access
    part = zerik.decode_range(stream, where, 5000, 100)
    decoder = zerik.Decoder(lci=34)                 # a stream in chunks

ZerikCore is found through ZERIK_LIBRARY, beside this package (where pip's
build puts the one it compiles), or on the system's library path;
zerik.load_library(path) names it explicitly.
"""

from ._core import (
    MSB,
    PACKET_CAPACITY,
    PAD_RSI,
    PREPROCESS,
    RESTRICTED,
    SIGNED,
    THREE_BYTE,
    End,
    Params,
    Report,
    ZerikError,
    decode,
    decode_file,
    decode_file_with_report,
    decode_with_report,
    lci_for,
    params_from_lci,
    status_text,
    version,
)
from ._library import LibraryError
from ._library import load as load_library
from ._library import path as library_path
from ._quicklook import quicklook
from ._stream import Decoder, Index, decode_range, decode_range_with_report, index

__version__ = "7.0.0"


__all__ = [
    "MSB",
    "PACKET_CAPACITY",
    "PAD_RSI",
    "PREPROCESS",
    "RESTRICTED",
    "SIGNED",
    "THREE_BYTE",
    "Decoder",
    "End",
    "Index",
    "LibraryError",
    "Params",
    "Report",
    "ZerikError",
    "decode",
    "decode_file",
    "decode_file_with_report",
    "decode_range",
    "decode_range_with_report",
    "decode_with_report",
    "index",
    "lci_for",
    "library_path",
    "load_library",
    "params_from_lci",
    "quicklook",
    "status_text",
    "version",
]
