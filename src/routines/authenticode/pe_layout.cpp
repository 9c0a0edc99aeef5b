// SPDX-License-Identifier: MIT
// The PE headers and the certificate table (attribute certificate table of
// the PE/COFF format). Every offset and size is summed in 64 bits and checked
// against the file before anything is read.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "routines/authenticode/pe_layout.h"

namespace tzl::authenticode::detail
{

namespace
{

// Walks a PE image from its DOS header to its certificate table and copies out the one DER
// signature, refusing any layout that departs from the strict form. Each header supplies the
// offset or size of the next, so the steps in readPeLayout depend on their order: a bound is
// proved first, then the bytes are read, then decoded by the little-endian helpers. The table's
// position and the signature are stored only after the last check, so on any other outcome they
// stay zero and empty.
constexpr std::uint16_t pe32Magic = 0x10b;
constexpr std::uint16_t pe32PlusMagic = 0x20b;
constexpr std::uint16_t certRevision2 = 0x0200;
constexpr std::uint16_t certTypePkcsSignedData = 0x0002;
constexpr std::uint32_t securityDirectory = 4;
constexpr std::uint64_t sectionHeaderSize = 40;
constexpr std::uint64_t coffHeaderSize = 20;
constexpr std::uint64_t entryHeaderSize = 8; // dwLength, wRevision, wCertificateType

std::uint16_t le16(const std::uint8_t *p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

// Each byte is widened to unsigned before its shift; as a plain int, a top byte of 0x80 or more
// shifted by 24 would reach the sign bit.
std::uint32_t le32(const std::uint8_t *p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// The reason is spliced into a sentence, so callers pass a clause with no capital and no full
// stop.
Outcome malformed(std::string why)
{
    return {Verdict::Malformed,
            "The file is not a well-formed signed Windows executable: " + std::move(why) + "."};
}

Outcome unreadable()
{
    return {Verdict::CannotRead, "The file cannot be read."};
}

// Length of a DER SEQUENCE (tag and length octets included) from its first
// bytes, or 0 when they are not a definite, minimally encoded SEQUENCE header.
std::uint64_t derSequenceLength(std::span<const std::uint8_t> b)
{
    if (b.size() < 2 || b[0] != 0x30)
        return 0;
    // Short form: the second octet is the length itself, so 30 10 gives 2 + 16 = 18.
    if (b[1] < 0x80)
        return 2u + b[1];
    // Long form: the low seven bits count the length octets that follow. For 30 82 12 34, n is 2,
    // the length is 0x1234 = 4660 and the result is 4664. The result may exceed the bytes at hand;
    // the caller compares it with the entry's body.
    const std::size_t n = b[1] & 0x7fu;
    // 0x80 is BER's indefinite length; DER has none, and a signature of
    // more than 4 GiB cannot fit the table.
    if (n == 0 || n > 4 || b.size() < 2 + n || b[2] == 0)
        return 0;
    std::uint64_t length = 0;
    for (std::size_t i = 0; i < n; ++i)
        length = (length << 8) | b[2 + i];
    if (length < 0x80)
        return 0; // the short form was required
    return 2 + n + length;
}

} // namespace

Outcome readPeLayout(ByteSource &source, PeLayout &layout)
{
    // A layout used before must not carry old offsets or an old signature into this image.
    layout = PeLayout{};
    const std::uint64_t fileSize = source.size();
    layout.fileSize = fileSize;

    // DOS header: "MZ" and e_lfanew, the offset of the PE signature.
    std::array<std::uint8_t, 64> dos{};
    if (fileSize < dos.size())
        return malformed("it is too short to hold the headers");
    if (!source.read(0, dos))
        return unreadable();
    if (dos[0] != 'M' || dos[1] != 'Z')
        return malformed("it does not start with the MZ header");
    const std::uint64_t peOffset = le32(&dos[0x3c]);

    // "PE\0\0" and the COFF file header.
    std::array<std::uint8_t, 4 + coffHeaderSize> nt{};
    // The offset has at most 32 bits, so this 64-bit sum cannot wrap.
    if (peOffset + nt.size() > fileSize)
        return malformed("the PE header lies outside the file");
    if (!source.read(peOffset, nt))
        return unreadable();
    if (nt[0] != 'P' || nt[1] != 'E' || nt[2] != 0 || nt[3] != 0)
        return malformed("the PE signature is missing");
    const std::uint64_t sectionCount = le16(&nt[4 + 2]);
    const std::uint64_t optionalSize = le16(&nt[4 + 16]);

    // Optional header, whose field offsets depend on its magic.
    const std::uint64_t optionalOffset = peOffset + nt.size();
    if (optionalSize < 2 || optionalOffset + optionalSize > fileSize)
        return malformed("the optional header lies outside the file");
    std::vector<std::uint8_t> optional(optionalSize);
    if (!source.read(optionalOffset, optional))
        return unreadable();
    const std::uint16_t magic = le16(optional.data());
    std::uint64_t directoriesOffset = 0;
    if (magic == pe32Magic) {
        directoriesOffset = 96;
    } else if (magic == pe32PlusMagic) {
        directoriesOffset = 112;
        layout.pe32Plus = true;
    } else {
        return malformed("the optional header is neither PE32 nor PE32+");
    }
    const std::uint64_t securityEntry = directoriesOffset + securityDirectory * 8;
    // Needs 136 bytes for PE32 (96 + 32 + 8) or 152 for PE32+. This also covers the fixed-offset
    // reads below, at 60 and just before the directories.
    if (optionalSize < securityEntry + 8)
        return malformed("the optional header is too short for the certificate table entry");
    // The directory count sits right before the directories; index 4 exists only when the count is
    // at least 5.
    if (le32(&optional[directoriesOffset - 4]) <= securityDirectory)
        return malformed("the optional header has too few data directories");
    const std::uint64_t sizeOfHeaders = le32(&optional[60]);
    layout.checksumOffset = optionalOffset + 64;
    layout.securityEntryOffset = optionalOffset + securityEntry;

    // Section table: inside the headers, and the headers inside the file.
    const std::uint64_t sectionTable = optionalOffset + optionalSize;
    const std::uint64_t sectionTableEnd = sectionTable + sectionCount * sectionHeaderSize;
    if (sizeOfHeaders > fileSize)
        return malformed("SizeOfHeaders is larger than the file");
    // Together with the check above, this puts the section table inside the file, which bounds the
    // buffer allocated next.
    if (sectionTableEnd > sizeOfHeaders)
        return malformed("the section table does not fit in SizeOfHeaders");
    std::vector<std::uint8_t> sections(sectionCount * sectionHeaderSize);
    if (!source.read(sectionTable, sections))
        return unreadable();

    // Unlike the other data directories, this entry holds a file offset, not a virtual address.
    const std::uint64_t tableOffset = le32(&optional[securityEntry]);
    const std::uint64_t tableSize = le32(&optional[securityEntry + 4]);
    if (tableOffset == 0 && tableSize == 0)
        return {Verdict::NotSigned, "The file has no digital signature."};
    if (tableOffset == 0 || tableSize == 0)
        return malformed("the certificate table entry is half empty");
    if (tableOffset >= fileSize || tableSize > fileSize - tableOffset)
        return malformed("the certificate table lies outside the file");
    // The table must end exactly at the end of the file. The image hash stops at the table's
    // start, so bytes behind the table would be covered by nothing.
    if (tableOffset + tableSize != fileSize)
        return malformed("data follows the certificate table");
    if (tableOffset < sizeOfHeaders)
        return malformed("the certificate table overlaps the headers");
    for (std::uint64_t i = 0; i < sectionCount; ++i) {
        const std::uint8_t *s = &sections[i * sectionHeaderSize];
        const std::uint64_t rawSize = le32(s + 16);
        const std::uint64_t rawOffset = le32(s + 20);
        // A section without raw data occupies no file bytes, so its offset is ignored.
        if (rawSize != 0 && rawOffset + rawSize > tableOffset)
            return malformed("a section overlaps the certificate table");
    }
    if (tableSize < entryHeaderSize)
        return malformed("the certificate table is too short");
    if (tableSize > maxCertificateTable)
        return malformed("the certificate table is implausibly large");

    // The one WIN_CERTIFICATE entry: a PKCS#7 SignedData, then at most seven
    // zero bytes that pad the entry to a multiple of eight.
    std::vector<std::uint8_t> table(tableSize);
    if (!source.read(tableOffset, table))
        return unreadable();
    const std::uint64_t entryLength = le32(table.data());
    // The lower bound keeps the subtraction for the body's size from wrapping below zero.
    if (entryLength < entryHeaderSize || entryLength > tableSize)
        return malformed("the certificate entry's length does not fit the table");
    if (le16(&table[4]) != certRevision2)
        return malformed("the certificate entry is not of revision 2.0");
    if (le16(&table[6]) != certTypePkcsSignedData)
        return malformed("the certificate entry does not hold PKCS#7 signed data");
    const std::span<const std::uint8_t> body(table.data() + entryHeaderSize,
                                             entryLength - entryHeaderSize);
    const std::uint64_t derLength = derSequenceLength(body);
    if (derLength == 0 || derLength > body.size())
        return malformed("the signature's DER length is invalid");
    // Counted from the end of the DER, not of the entry, so padding is caught whether or not the
    // entry's length includes it. It cannot wrap, since the DER fits the body and the body fits
    // the table.
    const std::uint64_t trailing = tableSize - entryHeaderSize - derLength;
    if (trailing > 7) {
        // Both cases are refused; only the reason differs. An entry of 1001 bytes aligns to 1008,
        // so a table of 1016 bytes or more has room for another entry header.
        const std::uint64_t alignedEntry = (entryLength + 7) / 8 * 8;
        if (tableSize >= alignedEntry + entryHeaderSize)
            return malformed("the certificate table holds more than one entry");
        return malformed("data follows the signature inside the certificate entry");
    }
    for (std::uint64_t i = entryHeaderSize + derLength; i < tableSize; ++i) {
        if (table[i] != 0)
            return malformed("the padding after the signature is not zero");
    }

    layout.tableOffset = tableOffset;
    layout.tableSize = tableSize;
    // The padding is left behind because decodeSignature requires the DER to fill its input
    // exactly.
    layout.signature.assign(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(derLength));
    return {};
}

} // namespace tzl::authenticode::detail
