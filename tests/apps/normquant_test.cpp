// libnormquant as the inverse-CDF program sees it: linked as a needed
// library, its file read as an ELF shared object.
#include <gtest/gtest.h>

#include <elf.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "NormalReference.h"
#include "qor_erf.h"
#include "qor_inverse_cdf.h"

namespace {

using normal_reference::quantile;
using normal_reference::refusal;

// The dynamic section of an ELF64 file, and the symbols it defines and
// leaves undefined in one symbol table (the dynamic one of a shared object,
// the static one of a relocatable object).
struct DynamicView {
  // Names from the DT_NEEDED entries, in the order the file lists them, with repeats kept.
  std::vector<std::string> needed;
  // Names from the DT_SONAME entries; the vector stays empty when the file declares none.
  std::vector<std::string> sonames;
  // Global or weak symbols of default visibility that are defined in some section; a set, so
  // comparisons ignore order and repeats.
  std::set<std::string> exported;
  // Symbols that pass the same binding and visibility test but have index SHN_UNDEF, that is,
  // names to be resolved from another object.
  std::set<std::string> undefined;
};

// Reads the whole file into memory and returns an empty view when the file is shorter than an
// ELF64 header or is not ELF64. `symbol_table` selects SHT_DYNSYM for a shared object or
// SHT_SYMTAB for a relocatable one.
DynamicView read_dynamic(const std::string &path, uint32_t symbol_table = SHT_DYNSYM)
{
  std::ifstream in(path, std::ios::binary);
  std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  DynamicView view;
  if (file.size() < sizeof(Elf64_Ehdr))
    return view;
  Elf64_Ehdr header;
  // Copying with memcpy reads the header structs out of the char buffer without relying on its
  // alignment.
  std::memcpy(&header, file.data(), sizeof header);
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64)
    return view;
  std::vector<Elf64_Shdr> sections(header.e_shnum);
  std::memcpy(sections.data(), file.data() + header.e_shoff, header.e_shnum * sizeof(Elf64_Shdr));
  // Reads the NUL-terminated name at `offset` inside the string-table section `strings`.
  auto text = [&](const Elf64_Shdr &strings, size_t offset) {
    return std::string(file.data() + strings.sh_offset + offset);
  };
  for (const Elf64_Shdr &section : sections) {
    // For both the dynamic section and a symbol table, sh_link names the string table that holds
    // their names, so one lookup serves both branches.
    const Elf64_Shdr &strings = sections[section.sh_link];
    if (section.sh_type == SHT_DYNAMIC) {
      for (size_t i = 0; i < section.sh_size / sizeof(Elf64_Dyn); i++) {
        Elf64_Dyn entry;
        std::memcpy(&entry, file.data() + section.sh_offset + i * sizeof entry, sizeof entry);
        // For these tags, d_val is an offset into the dynamic string table.
        if (entry.d_tag == DT_NEEDED)
          view.needed.push_back(text(strings, entry.d_un.d_val));
        if (entry.d_tag == DT_SONAME)
          view.sonames.push_back(text(strings, entry.d_un.d_val));
      }
    } else if (section.sh_type == symbol_table) {
      // Starts at 1 because entry 0 of an ELF symbol table is the reserved null symbol.
      for (size_t i = 1; i < section.sh_size / sizeof(Elf64_Sym); i++) {
        Elf64_Sym symbol;
        std::memcpy(&symbol, file.data() + section.sh_offset + i * sizeof symbol, sizeof symbol);
        int binding = ELF64_ST_BIND(symbol.st_info);
        std::string name = text(strings, symbol.st_name);
#ifdef KELVRA_SANITIZED
        // In a sanitized build, names beginning with "__" are skipped.
        if (name.rfind("__", 0) == 0)  // the sanitizer's own
          continue;
#endif
        // Local symbols, and symbols of hidden, protected or internal visibility, are left out, so
        // only names another object can bind to are counted.
        if ((binding != STB_GLOBAL && binding != STB_WEAK) ||
            ELF64_ST_VISIBILITY(symbol.st_other) != STV_DEFAULT)
          continue;
        if (symbol.st_shndx != SHN_UNDEF)
          view.exported.insert(name);
        else
          view.undefined.insert(name);
      }
    }
  }
  return view;
}

TEST(NormquantTest, NoInternalNameAndOnlyTheCAndMathLibraries)
{
  DynamicView view = read_dynamic(NORMQUANT_FILE);
  EXPECT_TRUE(view.sonames.empty());
  std::vector<std::string> needed;
  for (const std::string &name : view.needed) {
#ifdef KELVRA_SANITIZED
    // A sanitizer build links its run-time library into everything.
    if (name.rfind("libasan", 0) == 0 || name.rfind("libtsan", 0) == 0 ||
        name.rfind("libubsan", 0) == 0)
      continue;
#endif
    needed.push_back(name);
  }
  // Sorting makes the check independent of the order in which the libraries were linked.
  std::sort(needed.begin(), needed.end());
  EXPECT_EQ(needed, (std::vector<std::string>{"libc.so.6", "libm.so.6"}));
}

TEST(NormquantTest, ExportsExactlyItsInterface)
{
  DynamicView view = read_dynamic(NORMQUANT_FILE);
  // The set must match exactly. The two rational approximations, which the quantile object does
  // define (see below), must not appear among the library's exports.
  EXPECT_EQ(view.exported, (std::set<std::string>{"mu", "sig", "qor_inverfc", "qor_inverse_cdf",
                                                  "qor_init_mu_sig", "qor_get_mu",
                                                  "qor_get_sig"}));
}

TEST(NormquantTest, ObjectsExportTheirUnitsInterface)
{
  // The series and its table stay file-local; the quantile unit needs the
  // inverse from elsewhere.
  DynamicView erf = read_dynamic(ERF_OBJECT, SHT_SYMTAB);
  // Only the inverse is global in the erf object; the series routines and their table do not
  // appear.
  EXPECT_EQ(erf.exported, (std::set<std::string>{"qor_inverfc"}));
  DynamicView inverse = read_dynamic(INVERSE_CDF_OBJECT, SHT_SYMTAB);
  EXPECT_EQ(inverse.exported,
            (std::set<std::string>{"mu", "sig", "qor_init_mu_sig", "qor_get_mu", "qor_get_sig",
                                   "qor_inverse_cdf", "qor_acklam_inverse_cdf",
                                   "qor_acklam_opt_inverse_cdf"}));
  // The quantile object leaves qor_inverfc undefined, to be resolved from the erf object when the
  // two are linked.
  EXPECT_EQ(inverse.undefined.count("qor_inverfc"), 1u);
}

TEST(NormquantTest, AlwaysSumsTheWholeSeries)
{
  // Whatever N_COF holds, the quantiles stay within 1e-15 of MPFR's and do
  // not change.
  const long double ps[] = {1e-6L, 0.025L, 0.3L, 0.5L, 0.8L, 1.0L - 1e-6L};
  std::vector<long double> unset;
  // The unset baseline is taken first; each N_COF value, including non-numbers, must then
  // reproduce it bit for bit.
  unsetenv("N_COF");
  for (long double p : ps)
    unset.push_back(qor_inverse_cdf(p));
  for (const char *value : {"1", "abc", "5", "1000"}) {
    setenv("N_COF", value, 1);
    for (size_t i = 0; i < std::size(ps); i++) {
      long double x = qor_inverse_cdf(ps[i]);
      EXPECT_EQ(x, unset[i]) << value;
      EXPECT_NEAR(x, quantile(ps[i]), 1e-15L) << value << " " << (double)ps[i];
    }
  }
  // Unsetting again keeps the variable from reaching tests that run later in the same process.
  unsetenv("N_COF");
}

TEST(NormquantTest, DemoSettingAndState)
{
  // This test relies on the library starting at mean 0 and deviation 1, and restores those values
  // at the end for later tests.
  EXPECT_EQ(qor_get_mu(), 0.0L);
  EXPECT_EQ(qor_get_sig(), 1.0L);
  qor_init_mu_sig(0.0L, 2.0L);
  EXPECT_EQ(mu, 0.0L);
  EXPECT_EQ(sig, 2.0L);
  // With a deviation of 2, every quantile is doubled, for example about -3.92 at p = 0.025.
  EXPECT_NEAR(qor_inverse_cdf(0.025L), 2.0L * quantile(0.025L), 1e-15L);
  qor_init_mu_sig(0.0L, 1.0L);
}

TEST(NormquantTest, RefusalsNameTheBareSourceFiles)
{
  // The death test runs the call in a child process, which must exit with status 1 and print the
  // refusal message for the named source file.
  EXPECT_EXIT(qor_inverse_cdf(2.0L), testing::ExitedWithCode(1),
              refusal("qor_inverse_cdf.c",
                      ": invcdf's argument p[ = 2 ] is not valid, should between (0.0, 1.0)\n",
                      true));
  EXPECT_EXIT(qor_inverfc(3.0L), testing::ExitedWithCode(1),
              refusal("qor_erf.c",
                      ": inverfc's argument p[ = 3] is too large, should between (0.0, 2.0)\n",
                      true));
}

}  // namespace
