#pragma once
// The names of this process's threads as the system lists them (/proc/self/task/*/comm), for tests that check
// that a component leaves no thread behind.

#include <dirent.h>

#include <algorithm>
#include <cstddef>
#include <fstream>
#include <string>
#include <vector>

namespace testing_support {

inline std::vector<std::string> processThreadNames() {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir("/proc/self/task")) {
        while (dirent* entry = ::readdir(dir)) {
            if (entry->d_name[0] == '.') continue;
            std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
            std::string name;
            std::getline(comm, name);
            names.push_back(name);
        }
        ::closedir(dir);
    }
    return names;
}

// How many threads of this process carry `name`.
inline std::size_t processThreadCount(const std::string& name) {
    const auto names = processThreadNames();
    return static_cast<std::size_t>(std::count(names.begin(), names.end(), name));
}

}  // namespace testing_support
