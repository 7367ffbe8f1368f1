/*
 * Tries random names until one can be created, so tests running side by side get separate folders,
 * and moves file contents in and out byte for byte.
 */
#pragma once
// A fresh folder under the system's temporary folder, removed with everything in it
// when the object goes.

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>

namespace velmira::test {

class TempDir {
public:
    TempDir()
    {
        std::random_device rd;
        for (;;) {
            path_ = std::filesystem::temp_directory_path() / ("velmira-test-" + std::to_string(rd()));
            // False means the name is taken, so another is tried. Other errors throw, which ends
            // the loop instead of repeating it.
            if (std::filesystem::create_directory(path_))
                break;
        }
    }
    ~TempDir()
    {
        // With an error code remove_all reports failure without throwing, which in a destructor
        // would end the program.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    // A copy would remove the same folder a second time, while the other object still uses it.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

    std::filesystem::path Write(std::string_view name, std::string_view bytes) const
    {
        std::filesystem::path p = path_ / name;
        // The unnamed stream closes at the end of this statement, so the file is complete before
        // its path is returned.
        std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return p;
    }
    static std::string Read(const std::filesystem::path& p)
    {
        std::ifstream in(p, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

private:
    std::filesystem::path path_;
};

} // namespace velmira::test
