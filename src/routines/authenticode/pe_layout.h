// SPDX-License-Identifier: MIT
// The layout of a PE image (PE32 or PE32+) and its certificate table, read
// from a file or from memory. Free of any cryptographic library, so that the
// Windows build runs the same strict format rules before the system's
// verifier.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "routines/authenticode/verdict.h"

namespace tzl::authenticode::detail
{

// The certificate table of a sane image is a few kilobytes; a larger one is
// refused before it is read into memory.
inline constexpr std::uint64_t maxCertificateTable = 16 * 1024 * 1024;

// Random-access bytes: a file, or memory for the fuzzer.
class ByteSource
{
public:
    virtual ~ByteSource() = default;
    virtual std::uint64_t size() const = 0;
    // Fills out from offset; false when the bytes are not all there or
    // cannot be read.
    virtual bool read(std::uint64_t offset, std::span<std::uint8_t> out) = 0;
};

class MemorySource final : public ByteSource
{
public:
    explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::uint64_t size() const override { return bytes_.size(); }
    bool read(std::uint64_t offset, std::span<std::uint8_t> out) override;

private:
    std::span<const std::uint8_t> bytes_;
};

class FileSource final : public ByteSource
{
public:
    // nullptr with error set when the file cannot be opened or is no
    // regular file.
    static std::unique_ptr<FileSource> open(const std::string &path, std::string &error);
    // The bytes of a file the caller opened for reading (it checked that it
    // is a regular file), of the given size; the source closes it.
    static std::unique_ptr<FileSource> adopt(std::FILE *file, std::uint64_t size)
    {
        return std::unique_ptr<FileSource>(new FileSource(file, size));
    }
    ~FileSource() override;
    FileSource(const FileSource &) = delete;
    FileSource &operator=(const FileSource &) = delete;

    std::uint64_t size() const override { return size_; }
    bool read(std::uint64_t offset, std::span<std::uint8_t> out) override;
    // The system's reason for the last failed read, if any.
    const std::string &lastError() const { return lastError_; }

private:
    FileSource(std::FILE *file, std::uint64_t size) : file_(file), size_(size) {}
    std::FILE *file_;
    std::uint64_t size_;
    std::uint64_t position_ = 0;
    std::string lastError_;
};

// A verdict with its reason; Verdict::Ok means "go on".
struct Outcome {
    Verdict verdict = Verdict::Ok;
    std::string message;
    bool ok() const { return verdict == Verdict::Ok; }
};

struct PeLayout {
    bool pe32Plus = false;
    std::uint64_t fileSize = 0;
    std::uint64_t checksumOffset = 0;      // 4 bytes, left out of the hash
    std::uint64_t securityEntryOffset = 0; // 8 bytes, left out of the hash
    std::uint64_t tableOffset = 0;         // the certificate table runs to the end of the file
    std::uint64_t tableSize = 0;           // 0: not signed
    std::vector<std::uint8_t> signature;   // the DER of the PKCS#7 SignedData
};

// Checks the headers and the certificate table and extracts the signature.
// NotSigned for a sound image without a certificate table.
Outcome readPeLayout(ByteSource &source, PeLayout &layout);

} // namespace tzl::authenticode::detail
