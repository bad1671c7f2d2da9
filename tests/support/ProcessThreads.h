#pragma once
// The names of this process's threads as the system lists them (/proc/self/task/*/comm), for tests that check
// that a component leaves no thread behind.

#include <dirent.h>

#include <algorithm>
#include <cstddef>
#include <fstream>
#include <set>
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

// The ids of this process's threads (/proc/self/task): a thread that a component left running shows as an id
// missing from an earlier list, whatever threads of earlier work ended meanwhile.
inline std::set<long> processThreadIds() {
    std::set<long> ids;
    if (DIR* dir = ::opendir("/proc/self/task")) {
        while (dirent* entry = ::readdir(dir)) {
            if (entry->d_name[0] != '.') ids.insert(std::stol(entry->d_name));
        }
        ::closedir(dir);
    }
    return ids;
}

// The threads of this process that are not among `before`.
inline std::vector<long> threadsNotAmong(const std::set<long>& before) {
    std::vector<long> started;
    for (const long id : processThreadIds()) {
        if (!before.contains(id)) started.push_back(id);
    }
    return started;
}

// How many threads of this process carry `name`.
inline std::size_t processThreadCount(const std::string& name) {
    const auto names = processThreadNames();
    return static_cast<std::size_t>(std::count(names.begin(), names.end(), name));
}

}  // namespace testing_support
