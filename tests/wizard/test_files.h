// SPDX-License-Identifier: MIT
// Files for tests: a folder of its own for one test, removed with everything
// in it, and contents that show a misplaced byte.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace tzl::test
{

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

    // The folder as the system names it (with backslashes on Windows).
    std::string path() const { return path_.string(); }
    std::string file(const std::string &name) const { return (path_ / name).string(); }
    // A file in it as the program names it: the folder, the system's
    // separator and the name's bytes unchanged (file() passes a name that
    // is not ASCII through the library's own conversion).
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
    return std::filesystem::exists(path);
}

// The whole file, or "" when there is none.
inline std::string fileBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::string &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

} // namespace tzl::test
