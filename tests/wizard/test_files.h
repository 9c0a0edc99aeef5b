// SPDX-License-Identifier: MIT
// Files for tests: a folder of its own for one test, removed with everything
// in it, and contents that show a misplaced byte.
#pragma once

#include "routines/text/utf16.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace tzl::test
{

// A path as the program holds it (UTF-8 on every system) for the standard
// library's files, and back. Bytes that are not UTF-8 reach a POSIX file
// system as they are; Windows' wide calls get U+FFFD for them, as the
// program's own do.
inline std::filesystem::path fsPath(const std::string &utf8)
{
#ifdef _WIN32
    const std::string valid = text::validUtf8(utf8);
#else
    const std::string &valid = utf8;
#endif
    return std::filesystem::path(std::u8string(valid.begin(), valid.end()));
}

inline std::string utf8Of(const std::filesystem::path &path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

class ScratchFolder
{
public:
    ScratchFolder()
    {
        static std::atomic<unsigned> counter{0};
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        path_ = std::filesystem::temp_directory_path() /
                ("wizard-test-" + std::to_string(stamp) + "-" + std::to_string(counter++));
        std::filesystem::create_directories(path_);
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder &) = delete;
    ScratchFolder &operator=(const ScratchFolder &) = delete;

    // The folder as the program names it: UTF-8, with backslashes on
    // Windows.
    std::string path() const { return utf8Of(path_); }
    std::string file(const std::string &name) const { return utf8Of(path_ / fsPath(name)); }
    // A file in it as the program joins it: the folder, the system's
    // separator and the name's bytes unchanged.
    std::string systemPath(const std::string &name) const
    {
#ifdef _WIN32
        return path() + "\\" + name;
#else
        return path() + "/" + name;
#endif
    }
    // How many entries it holds.
    std::size_t entries() const
    {
        return entriesIn(path_);
    }

    // How many entries a folder holds.
    static std::size_t entriesIn(const std::filesystem::path &folder)
    {
        std::size_t count = 0;
        for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator(folder))
            ++count;
        return count;
    }

private:
    std::filesystem::path path_;
};

// Bytes that differ from block to block, so that a misplaced one shows.
inline std::string pattern(std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 131 + i / 251) & 0xff);
    return bytes;
}

inline bool fileExists(const std::string &path)
{
    return std::filesystem::exists(fsPath(path));
}

// The whole file, or "" when there is none.
inline std::string fileBytes(const std::string &path)
{
    std::ifstream in(fsPath(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::string &path, const std::string &bytes)
{
    std::ofstream(fsPath(path), std::ios::binary) << bytes;
}

} // namespace tzl::test
