#pragma once

// What a piece of work takes from resident memory, measured in a child process so that nothing
// the test program held before counts and the peak can be reset first.

#include <cstdint>
#include <functional>

namespace testing_support {

// How far the resident memory of a forked child rose above where it stood when `work` began, in
// bytes; -1 when it could not be measured or `work` did not return (it may end the child with
// _exit(1) to report a wrong result).
std::int64_t child_peak_growth(const std::function<void()>& work);

}  // namespace testing_support
