#pragma once
// The brief run CI makes of every benchmark (VEMORA_BENCH_BRIEF=1, with --benchmark_min_time small): each one
// runs to its end once, with the fewest repetitions and the shortest spans, so that none stops working unseen.
// Its figures are not judged.

#include <cstdlib>
#include <string_view>

namespace bench_support {

inline bool brief() {
    const char* value = std::getenv("VEMORA_BENCH_BRIEF");
    return value && std::string_view(value) != "" && std::string_view(value) != "0";
}

// `full` in a measuring run, `shortened` in a brief one.
template <class T>
T fullOrBrief(T full, T shortened) {
    return brief() ? shortened : full;
}

}  // namespace bench_support
