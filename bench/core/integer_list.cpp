/*
 * Keeps integers in the order they were added until Sort reorders them, so an index returned by
 * Add holds only until the next Sort or Clear.
 */
#include "bench/core/integer_list.h"

#include "bench/core/last_err.h"

#include <algorithm>

namespace brenmo::zeb {

int TIntegerList::Add(int value)
{
    items_.push_back(value);
    return Count() - 1;
}

int TIntegerList::Get(int index) const
{
    if (index < 0 || index >= Count())
        throw EZebError(fmt::format("List index out of bounds ({})", index));
    return items_[std::size_t(index)];
}

void TIntegerList::Sort()
{
    std::sort(items_.begin(), items_.end());
}

void TIntegerList::Clear()
{
    items_.clear();
}

} // namespace brenmo::zeb
