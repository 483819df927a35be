#pragma once
// A list of integers (the verification frames keep the addresses of bench modules in it).

#include <vector>

namespace brenmo::zeb {

class TIntegerList {
public:
    // Appends AVALUE and returns its index.
    int Add(int value);
    // The integer at AINDEX; a wrong index raises "List index out of bounds (%d)".
    int Get(int index) const;
    void Sort(); // ascending
    void Clear();
    int Count() const { return int(items_.size()); }

private:
    std::vector<int> items_;
};

} // namespace brenmo::zeb
