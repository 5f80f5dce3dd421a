// The archives made by other programs long ago, kept beside the project in
// ../shared/fixtures/real (not committed here). Tests that need them skip,
// saying which folder is missing.
#pragma once

#include <filesystem>
#include <string>

namespace tal::test {

inline std::filesystem::path real_fixtures() { return TAL_SHARED_FIXTURES "/real"; }

// Empty when `file` is there; else the reason to skip, naming the folder.
inline std::string missing_real_fixture(const char* file) {
    const std::filesystem::path dir = real_fixtures();
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec))
        return "the folder of real-world fixtures " + dir.lexically_normal().string() + " is missing";
    if (!std::filesystem::exists(dir / file, ec))
        return std::string(file) + " is missing from " + dir.lexically_normal().string();
    return {};
}

}  // namespace tal::test
