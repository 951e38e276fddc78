// The topology text handed to the device-allocation daemon, for every
// combination of card revision, memory and FPGA capability, against the
// table of capability combinations and their words written out here.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "capabilities.h"
#include "capabilities_internal.h"
#include "daemon_internal.h"
#include "qorfile.h"

namespace {

// The symbol numbers of the capability texts, as the daemon numbers them.
TEST(TopologySymbols, EveryTextMapsToItsNumber)
{
  const std::vector<std::string> texts = {
      "12GB",        "24GB",        "48GB",        "V5LXT110_2C", "V5LXT330_2C",
      "V5SXT240_2C", "V6LXT240_2ES", "V6SXT315_2ES", "V6SXT475_2ES", "LARCHREVB",
      "LARCHREVC",   "ROWANREVA",   "ROWANREVB",   "DDR2_NONE",   "DDR2_12GB",
      "DDR2_24GB",   "DDR3_12GB",   "DDR3_24GB",   "DDR3_48GB",   "LXT110_2C",
      "LXT240_2ES",  "LXT330_2C",   "SXT240_2C",   "SXT315_2ES",  "SXT475_2ES"};
  for (size_t i = 0; i < texts.size(); i++) {
    EXPECT_EQ(qor_jorl_capability_symbol(texts[i].c_str()), static_cast<int>(i)) << texts[i];
    EXPECT_EQ(qor_jorl_capability_text(static_cast<vexa_topology_device_capability_t>(i)),
              texts[i]);
  }
  EXPECT_EQ(qor_jorl_capability_symbol("12gb"), VEXA_TOPOL_DEV_CAP_BAD);  // exact case
  EXPECT_EQ(qor_jorl_capability_symbol("12GB "), VEXA_TOPOL_DEV_CAP_BAD);
  EXPECT_EQ(qor_jorl_capability_symbol(nullptr), VEXA_TOPOL_DEV_CAP_BAD);
  EXPECT_EQ(qor_jorl_capability_text(VEXA_TOPOL_DEV_CAP_BAD), nullptr);
}

// Words of each recognised (revision, FPGA, memory), written out row by row
// from the table of combinations.
std::map<std::string, std::string> combination_words()
{
  std::map<std::string, std::string> words;
  auto key = [](const std::string &rev, const std::string &fpga, const std::string &mem) {
    return rev + "/" + fpga + "/" + mem;
  };
  for (const char *fpga : {"LXT110_2C", "LXT330_2C", "SXT240_2C"}) {
    std::string part = std::string("V5") + fpga;
    words[key("LARCHREVB", fpga, "DDR2_NONE")] = part;
    words[key("LARCHREVB", fpga, "DDR2_12GB")] = "12GB," + part;
  }
  words[key("LARCHREVC", "SXT240_2C", "DDR2_NONE")] = "V5SXT240_2C";
  words[key("LARCHREVC", "SXT240_2C", "DDR2_12GB")] = "12GB,V5SXT240_2C";
  words[key("LARCHREVC", "SXT240_2C", "DDR2_24GB")] = "24GB,V5SXT240_2C";
  for (const char *rev : {"ROWANREVA", "ROWANREVB"})
    for (const char *fpga : {"LXT240_2ES", "SXT315_2ES", "SXT475_2ES"})
      for (const char *mem : {"12GB", "24GB", "48GB"})
        words[key(rev, fpga, std::string("DDR3_") + mem)] = std::string(mem) + ",V6" + fpga;
  return words;
}

struct Built {
  std::string text;
  std::string messages;
};

Built build(const std::string &family, const char *rev, const char *mem, const char *fpga,
            const char *device, int paired = 0)
{
  qor_qorfile_t *qorfile = qor_allocate_qorfile();
  qor_init_capabilities(qorfile);
  // The capability table keeps pointers: the texts outlive the call.
  static std::vector<std::string> keep;
  keep = {family + "REV", family + "RAM", family + "FPGA"};
  if (rev != nullptr)
    qor_add_capability(qorfile, keep[0].c_str(), rev);
  if (mem != nullptr)
    qor_add_capability(qorfile, keep[1].c_str(), mem);
  if (fpga != nullptr)
    qor_add_capability(qorfile, keep[2].c_str(), fpga);
  testing::internal::CaptureStderr();
  char *text = qor_jorl_build_topology_string(qorfile, device, paired);
  Built built{text != nullptr ? text : "(null)", testing::internal::GetCapturedStderr()};
  std::free(text);
  qor_destroy(qorfile);
  return built;
}

TEST(TopologyText, EveryCombinationOfCapabilities)
{
  const std::map<std::string, std::string> words = combination_words();
  const std::vector<const char *> revisions = {"LARCHREVB", "LARCHREVC", "ROWANREVA",
                                               "ROWANREVB", "ROWANREVC", nullptr};
  const std::vector<const char *> memories = {"DDR2_NONE", "DDR2_12GB", "DDR2_24GB",
                                              "DDR3_12GB", "DDR3_24GB", "DDR3_48GB",
                                              "12GB",      nullptr};
  const std::vector<const char *> fpgas = {"LXT110_2C",  "LXT330_2C",  "SXT240_2C",
                                           "LXT240_2ES", "SXT315_2ES", "SXT475_2ES",
                                           "V6SXT475_2ES", nullptr};
  const std::string unrecognised = "Qorfile device capability not recognised.\n";
  const std::string combination = "Unrecognised combination of qorfile capabilities.\n";
  int recognised = 0;
  for (const char *family : {"LARCH", "ROWAN"})
    for (const char *rev : revisions)
      for (const char *mem : memories)
        for (const char *fpga : fpgas) {
          // A Larch family needs its LARCHREV entry; without one the
          // Rowan entries are read (and here there are none).
          if (std::string(family) == "LARCH" && rev == nullptr)
            continue;
          auto name = [](const char *text) { return text != nullptr ? text : "-"; };
          SCOPED_TRACE(std::string(family) + " " + name(rev) + " " + name(mem) + " " +
                       name(fpga));
          Built built = build(family, rev, mem, fpga, "dev7");
          // A value counts when it is one of the symbol texts at all.
          auto known = [](const char *text) {
            return text != nullptr && qor_jorl_capability_symbol(text) != VEXA_TOPOL_DEV_CAP_BAD;
          };
          std::string expected_messages = known(rev) && known(mem) && known(fpga)
                                              ? ""
                                              : unrecognised;
          std::string expected_text = "D:0:dev7:";
          auto found = rev != nullptr && mem != nullptr && fpga != nullptr
                           ? words.find(std::string(rev) + "/" + fpga + "/" + mem)
                           : words.end();
          // A revision of the other family is read from this family's keys
          // only; the words depend on the values alone.
          if (found != words.end()) {
            expected_text += found->second;
            recognised++;
          } else
            expected_messages += combination;
          EXPECT_EQ(built.text, expected_text);
          EXPECT_EQ(built.messages, expected_messages);
        }
  // Every row of the table was reached from both families.
  EXPECT_EQ(recognised, 2 * static_cast<int>(words.size()));
}

TEST(TopologyText, WorkedExamplesAndPairs)
{
  EXPECT_EQ(build("ROWAN", "ROWANREVB", "DDR3_24GB", "SXT475_2ES", "dev0").text,
            "D:0:dev0:24GB,V6SXT475_2ES");
  EXPECT_EQ(build("LARCH", "LARCHREVB", "DDR2_NONE", "LXT110_2C", "d").text,
            "D:0:d:V5LXT110_2C");
  Built refused = build("LARCH", "LARCHREVB", "DDR2_24GB", "LXT110_2C", "d");
  EXPECT_EQ(refused.text, "D:0:d:");
  EXPECT_EQ(refused.messages, "Unrecognised combination of qorfile capabilities.\n");
  EXPECT_EQ(build("ROWAN", "ROWANREVA", "DDR3_12GB", "LXT240_2ES", nullptr).text,
            "D:0::12GB,V6LXT240_2ES");
  // A pair: this chip, a second chip without device name, and the link.
  EXPECT_EQ(build("LARCH", "LARCHREVC", "DDR2_12GB", "SXT240_2C", "dev1", 1).text,
            "D:0:dev1:12GB,V5SXT240_2C-D:0::12GB,V5SXT240_2C-C:0:1:FPGA_ON_LOCAL_CARD");
}

}  // namespace
