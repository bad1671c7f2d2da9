#pragma once
// The names of this process's threads as the system lists them (/proc/self/task/*/comm), for tests that check
// that a component leaves no thread behind.
//
// Only threads that still run count. A thread that has ended stays listed a moment after its join returned: the
// system lets the joiner go early in the thread's exit and drops the thread from the list only at its end, which
// under load (another thread of the process holding its memory map's lock) takes milliseconds. From the start of
// its exit, before its joiner is let go, the thread carries the system's "exiting" flag (PF_EXITING in
// /proc/self/task/<id>/stat), so leaving out the threads with that flag gives, right after a join, exactly the
// threads that have not ended.

#include <dirent.h>

#include <algorithm>
#include <cstddef>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace testing_support {

// Whether the thread with the id `id` (a name in /proc/self/task) has ended: it is exiting, or already gone.
inline bool processThreadHasEnded(const std::string& id) {
    constexpr unsigned long kExiting = 0x4;  // PF_EXITING
    std::ifstream stat("/proc/self/task/" + id + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    // After the name in parentheses (which may hold any character): state, ppid, pgrp, session, tty, tpgid, flags.
    const auto close = line.rfind(')');
    if (close == std::string::npos) return true;
    std::istringstream fields(line.substr(close + 1));
    std::string field;
    for (int i = 0; i < 6; ++i) fields >> field;
    unsigned long flags = 0;
    if (!(fields >> flags)) return true;
    return (flags & kExiting) != 0;
}

inline std::vector<std::string> processThreadNames() {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir("/proc/self/task")) {
        while (dirent* entry = ::readdir(dir)) {
            if (entry->d_name[0] == '.' || processThreadHasEnded(entry->d_name)) continue;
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
            if (entry->d_name[0] != '.' && !processThreadHasEnded(entry->d_name)) ids.insert(std::stol(entry->d_name));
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
