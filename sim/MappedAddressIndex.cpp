#include "sim/MappedAddressIndex.h"

#include <algorithm>
#include <set>

namespace kelvrasim {

MappedAddressIndex::MappedAddressIndex() : m_built(false) {}

void MappedAddressIndex::build(const std::vector<Entry>& elements, bool wide)
{
    // A span opens at its first address and closes after its last, which
    // may be one past the 32-bit address space.
    struct Edge {
        uint64_t at;
        uint32_t element;
        bool opens;
    };
    std::vector<Edge> edges;
    edges.reserve(2 * elements.size());
    for (uint32_t k = 0; k < elements.size(); ++k) {
        uint32_t first, last;
        if (elements[k].element->getHostSpan(wide, first, last)) {
            edges.push_back({first, k, true});
            edges.push_back({uint64_t(last) + 1, k, false});
        }
    }
    std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.at < b.at; });

    m_runs.clear();
    m_entries.clear();
    // Positions in elements, so that each run lists its elements in order.
    std::set<uint32_t> open;
    for (std::size_t i = 0; i < edges.size();) {
        const uint64_t at = edges[i].at;
        for (; i < edges.size() && edges[i].at == at; ++i) {
            if (edges[i].opens)
                open.insert(edges[i].element);
            else
                open.erase(edges[i].element);
        }
        // An open span closes at a later edge, so i is not at the end here.
        if (open.empty())
            continue;
        Run run = {uint32_t(at), uint32_t(edges[i].at - 1), uint32_t(m_entries.size()), 0};
        for (uint32_t k : open)
            m_entries.push_back(elements[k]);
        run.end = uint32_t(m_entries.size());
        m_runs.push_back(run);
    }
    m_built = true;
}

MappedAddressIndex::Range MappedAddressIndex::find(uint32_t address) const
{
    // The last run that starts at or before address.
    std::vector<Run>::const_iterator run = std::upper_bound(
        m_runs.begin(), m_runs.end(), address, [](uint32_t a, const Run& r) { return a < r.first; });
    if (run == m_runs.begin() || address > (--run)->last)
        return Range{nullptr, nullptr};
    const Entry* entries = m_entries.data();
    return Range{entries + run->begin, entries + run->end};
}

} // namespace kelvrasim
