"""Zerik for Python: decodes packets coded with the lossless algorithm of
CCSDS 121.0 into NumPy arrays, through the ZerikCore library.

    import zerik
    samples = zerik.decode(packet_bytes, lci=34)
    samples, report = zerik.decode_with_report(packet_bytes, lci=34)

ZerikCore is found through ZERIK_LIBRARY, beside this package (where pip's
build puts the one it compiles), or on the system's library path;
zerik.load_library(path) names it explicitly.
"""

from ._core import (
    PACKET_CAPACITY,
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

__version__ = "7.0.0"


__all__ = [
    "PACKET_CAPACITY",
    "End",
    "LibraryError",
    "Params",
    "Report",
    "ZerikError",
    "decode",
    "decode_file",
    "decode_file_with_report",
    "decode_with_report",
    "lci_for",
    "library_path",
    "load_library",
    "params_from_lci",
    "quicklook",
    "status_text",
    "version",
]
