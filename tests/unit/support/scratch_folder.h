// SPDX-License-Identifier: MIT
// A fresh folder of its own for each test, removed with everything in it.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>

namespace tzl::platform::test
{

class ScratchFolder
{
public:
    // A new folder under the system's temporary folder, made by whoever
    // creates it first: one that exists already (another user's, say) is
    // never taken over.
    ScratchFolder()
    {
        const std::filesystem::path base = std::filesystem::temp_directory_path();
        std::random_device seed;
        std::mt19937_64 random(seed());
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::filesystem::path folder =
                base / ("tzl-platform-" + std::to_string(random() % 1000000000));
            std::error_code error;
            if (std::filesystem::create_directory(folder, error)) {
                std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
                path_ = folder.string();
                return;
            }
        }
        throw std::runtime_error("cannot create a scratch folder under " + base.string());
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder &) = delete;
    ScratchFolder &operator=(const ScratchFolder &) = delete;

    const std::string &path() const { return path_; }
    std::string operator/(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

inline std::string readAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeAll(const std::string &path, const std::string &content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

} // namespace tzl::platform::test
