/*
 * Makes a uniquely named folder under the system's temporary folder for one test, writes files
 * into it, and removes it with all its contents on destruction.
 */
#include "support/TempFolder.h"

#include <fstream>
#include <stdexcept>
#include <string>

#include <stdlib.h>

namespace testing_support {

TempFolder::TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vemora-test-XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX in place, so the string's buffer must be writable. The
    // folder it makes is open only to its owner.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temporary folder");
    path_ = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path TempFolder::write(std::string_view name, std::string_view contents) const {
    const auto file = path_ / name;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
    if (!out) throw std::runtime_error("cannot write " + file.string());
    return file;
}

}  // namespace testing_support
