#pragma once
// The simulated bench (a file of sim/benches) that scripts/run plays for each wizard task: with
// the settings the run writes for it, the task's wizard finds its bench and its device.

#include <map>
#include <string>

namespace brenmo::test {

inline const std::map<int, std::string> kTaskBenches = {
    {5, "board022.bench"}, {6, "board03x.bench"}, {7, "lum.bench"}, {8, "nor22.bench"},
    {9, "board024.bench"}, {10, "nor24.bench"},  {11, "px2.bench"}, {12, "px2dev.bench"},
};

} // namespace brenmo::test
