// Every text Quenby prints, word for word, as printf formats: Quenby prints
// them, and zerik --narrate prints the same log of a packet from them.
// Capitals, blanks and line breaks are what operators' scripts expect; the
// banner's second line ends in a line break and an asterisk on purpose.
#ifndef ZERIK_QUENBY_TEXTS_H
#define ZERIK_QUENBY_TEXTS_H

namespace quenby_text
{

// Standard output, in the order of a run.
inline constexpr char BANNER[] = "\n********************************"
                                 "\n* JEX LOSSLESS DATA COMPRESSOR \n*"
                                 "   [DBG]-MAX_DISTRIBUTION_SIZE:[%lu]\n"
                                 "\n********************************\n"
                                 "PARSE input command line\n";
inline constexpr char IMPORTING[] = "IMPORTing JEX Compressed data from: %s \n";
inline constexpr char INPUT_SIZE[] = "   Input File Size: %d bytes\n";
inline constexpr char ITEMS_READ[] = "   [DBG]: %d read\n";
inline constexpr char DECODING[] = "START CCSDS 121 Decompression : Zerik DECODING\n";
inline constexpr char PREPARING[] = "PREPARING the decompressed output FILE stream\n";
inline constexpr char OUTPUT_SIZE[] = "   Output File Size: %d bytes\n";
inline constexpr char EXPORTING[] = "Exporting JEX Decompressed data to: %s \n";
inline constexpr char CLOSING[] = "CLOSING operations\n";

// Standard error.
inline constexpr char USAGE[] =
    "Check input parameters!! I need:\n"
    "1) the Path to LX-JEX-SCI-DataProduct (i.e.CCSDS121 processed source data)\n"
    "2) Lossless Compression Info (LCI)\n";
inline constexpr char PATH_LENGTH_ERROR[] =
    "\nError: input path of %lu characters has no output path (it must have %lu to %lu "
    "characters) \n";
inline constexpr char NOT_REGULAR_ERROR[] = "\nError: %s is not a regular file \n";
inline constexpr char OPEN_ERROR[] = "\nError while opening file: %s \n";
inline constexpr char SIZE_ERROR[] =
    "\nError: the size of %s cannot be measured or exceeds 2147483647 bytes \n";
inline constexpr char MEMORY_ERROR[] = "\nError: no memory for the %d bytes of %s \n";
inline constexpr char READ_ERROR[] =
    "\nError while reading file: %s (fewer than %d bytes arrived) \n";
inline constexpr char UNCOMPRESS_ERROR[] = "\nError while uncompressing: Process Aborted!!!\n\n";
inline constexpr char WRITE_ERROR[] =
    "\nError while writing file: %s (the incomplete file was removed) \n";
inline constexpr char RENAME_ERROR[] =
    "\nError while writing file: %s (the complete file could not be given this name and was "
    "removed) \n";
inline constexpr char ARGUMENTS_MEMORY_ERROR[] = "\nError: no memory for the command line \n";

} // namespace quenby_text

#endif
