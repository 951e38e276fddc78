#ifndef KELVRASIM_MAPPEDADDRESSINDEX_H
#define KELVRASIM_MAPPEDADDRESSINDEX_H

#include <cstdint>
#include <string>
#include <vector>

#include "sim/MappedElements.h"

namespace kelvrasim {

// Which of a set of mapped elements a host access at an address can reach,
// for one lane width: the address space cut into runs over which the same
// elements' host spans (MappedElement::getHostSpan) hold the address, each
// run listing those elements in the order the set was given. Offering an
// access to a run's elements alone, in that order, has the effect of
// offering it to the whole set in order, since every other element ignores
// it. The owner rebuilds the index whenever an element joins the set or is
// given its address; the index holds no ownership.
// Used by the thread that owns the elements; no locks.
class MappedAddressIndex {
public:
    // One element of the set and the name its owner knows it by.
    struct Entry {
        const std::string* name;
        MappedElement* element;
    };

    // The entries of one run: a range for range-based for.
    struct Range {
        const Entry* first;
        const Entry* last;
        const Entry* begin() const { return first; }
        const Entry* end() const { return last; }
    };

    MappedAddressIndex();

    // Replaces the index with one of elements, in their order, for lanes of
    // the width wide selects. The elements must outlive the index's use.
    void build(const std::vector<Entry>& elements, bool wide);
    // Marks the index out of date, until the next build.
    void invalidate() { m_built = false; }
    bool isBuilt() const { return m_built; }

    // The elements whose host span holds address, in the order given to
    // build; empty when there is none.
    // Requires: isBuilt(). The range is valid until the next build.
    Range find(uint32_t address) const;

private:
    // Addresses first..last, reached by m_entries[begin, end).
    struct Run {
        uint32_t first;
        uint32_t last;
        uint32_t begin;
        uint32_t end;
    };

    std::vector<Run> m_runs;  // ascending and disjoint
    std::vector<Entry> m_entries;
    bool m_built;
};

} // namespace kelvrasim

#endif
