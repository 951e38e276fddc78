// The dynamic symbol table of every simulation model, read from the ELF
// file itself: exactly the host interface is exported, nothing else.
#include <elf.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// The names of the symbols a 64-bit ELF shared object defines and exports:
// entries of its .dynsym section that are defined (not undefined), bound
// globally or weakly, and of default or protected visibility.
std::set<std::string> exportedSymbols(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::set<std::string> names;
    if (file.size() < sizeof(Elf64_Ehdr))
        return names;
    Elf64_Ehdr header;
    std::memcpy(&header, file.data(), sizeof header);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64)
        return names;
    auto section = [&](std::size_t index) {
        Elf64_Shdr s;
        std::memcpy(&s, file.data() + header.e_shoff + index * header.e_shentsize, sizeof s);
        return s;
    };
    for (std::size_t i = 0; i < header.e_shnum; ++i) {
        const Elf64_Shdr symbols = section(i);
        if (symbols.sh_type != SHT_DYNSYM)
            continue;
        const Elf64_Shdr strings = section(symbols.sh_link);
        for (std::size_t offset = 0; offset + sizeof(Elf64_Sym) <= symbols.sh_size; offset += sizeof(Elf64_Sym)) {
            Elf64_Sym symbol;
            std::memcpy(&symbol, file.data() + symbols.sh_offset + offset, sizeof symbol);
            const unsigned bind = ELF64_ST_BIND(symbol.st_info);
            const unsigned visibility = ELF64_ST_VISIBILITY(symbol.st_other);
            if (symbol.st_shndx == SHN_UNDEF || (bind != STB_GLOBAL && bind != STB_WEAK) ||
                (visibility != STV_DEFAULT && visibility != STV_PROTECTED))
                continue;
            names.insert(file.data() + strings.sh_offset + symbol.st_name);
        }
    }
    return names;
}

// The host interface: 23 C functions and the deprecated wait under its C++
// name, qor_zolt_wait_stream_irq(qor_zolt_handle*, int) mangled by the
// Itanium C++ ABI.
const std::set<std::string> kInterface = {
    "qor_zolt_initialize",
    "qor_zolt_destroy",
    "qor_zolt_reset",
    "qor_zolt_get_capability",
    "qor_zolt_set_sim_parameter",
    "qor_zolt_get_sim_parameter",
    "qor_zolt_enable_watchnodes",
    "qor_zolt_disable_watchnodes",
    "qor_zolt_flush_watchnodes",
    "qor_zolt_restrict_watchnodes",
    "qor_zolt_enable_fprintf",
    "qor_zolt_redirect_debug_output",
    "qor_zolt_redirect_debug_output_to_fd",
    "qor_zolt_set_mapped_element",
    "qor_zolt_get_mapped_element",
    "qor_zolt_mec_write_mapped_registers",
    "qor_zolt_mec_read_mapped_registers",
    "qor_zolt_mec_write_mapped_memories",
    "qor_zolt_mec_read_mapped_memories",
    "qor_zolt_stream_in",
    "qor_zolt_stream_out",
    "qor_zolt_stream_abort",
    "qor_zolt_wait_stream_irq_cb",
    "_Z24qor_zolt_wait_stream_irqP15qor_zolt_handlei",
};

struct Model {
    const char* name;
    const char* path;
};

void PrintTo(const Model& c, std::ostream* out) { *out << c.name; }

class ModelSymbols : public ::testing::TestWithParam<Model> {};

TEST_P(ModelSymbols, ExportExactlyTheHostInterface)
{
    EXPECT_EQ(24u, kInterface.size());
    EXPECT_EQ(kInterface, exportedSymbols(GetParam().path));
}

INSTANTIATE_TEST_SUITE_P(Models, ModelSymbols,
                         ::testing::Values(Model{"Loopback", ZOLT_LOOPBACK_MODEL},
                                           Model{"BlahKernel", ZOLT_BLAHKERNEL_MODEL}),
                         [](const ::testing::TestParamInfo<Model>& info) { return std::string(info.param.name); });

} // namespace
