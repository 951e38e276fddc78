// The checksum memory of a design.
#include "sim/ChecksumMem.h"

#include <cstdint>
#include <sstream>

namespace kelvrasim {

namespace {

// Eight hexadecimal digits make one 32-bit entry.
const uint CHUNK_DIGITS = 8;
const uint ENTRY_BITS = 32;

} // namespace

ChecksumMem::ChecksumMem(const std::string& name, const std::string& checksum) : ManagerBlockSync(name)
{
    MappedMemoryPtr memory = registerMappedMemory("CHECKSUM", ENTRY_BITS, DEPTH);
    assignAddressToMappedMemory(ADDRESS, "CHECKSUM");
    // Steps through the text in groups of eight characters: a 20-character text gives starts 0, 8
    // and 16, so the last group is four characters long and entries 0 to 2 are filled.
    for (std::size_t start = 0; start < checksum.size(); start += CHUNK_DIGITS) {
        std::istringstream chunk(checksum.substr(start, CHUNK_DIGITS));
        uint32_t value = 0;
        // A group with no leading hexadecimal number ends the whole fill, not just that entry.
        if (!(chunk >> std::hex >> value))
            return;
        memory->setData(uint(start / CHUNK_DIGITS), Data(ENTRY_BITS, static_cast<unsigned long>(value)));
    }
}

ChecksumMem::~ChecksumMem() {}

void ChecksumMem::reset() {}

bool ChecksumMem::runCycle()
{
    return false;
}

} // namespace kelvrasim
