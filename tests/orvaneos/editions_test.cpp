// The editions of the stand-in device layer as the dynamic linker sees them
// (read with readelf): every one is liborvaneos.so.0 and exports its
// generation of the interface under LIBORVANEOS_2010.1, the older
// generation without the stream counts, the software reset and the flagged
// memory transfers, and with the flagless transfers in their place.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string command_output(const std::string &command)
{
  std::string text;
  FILE *pipe = popen(command.c_str(), "r");
  if (pipe == nullptr)
    return text;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    text.append(buffer, n);
  pclose(pipe);
  return text;
}

// Defined dynamic symbols of the library: name -> version ("" when none).
std::map<std::string, std::string> defined_symbols(const std::string &library)
{
  std::map<std::string, std::string> symbols;
  std::istringstream lines(command_output("readelf --dyn-syms -W " + library));
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string number, value, size, type, bind, visibility, section, name;
    if (!(fields >> number >> value >> size >> type >> bind >> visibility >> section >> name)
        || section == "UND" || type != "FUNC")
      continue;
    size_t at = name.find('@');
    symbols[name.substr(0, at)] =
        at == std::string::npos ? "" : name.substr(name.find_first_not_of('@', at));
  }
  return symbols;
}

// Functions both generations have (a sample of every group), and those only
// one of them has.
const std::vector<const char *> kShared = {"qor_daemon_connect", "qor_open", "qor_is_simulation",
                               "qor_mec_reset", "qor_mec_mapped_registers_write",
                               "qor_mec_mapped_memories_write_legacy", "qor_stream_init_handle",
                               "qor_reset_lock", "qor_set_sim_param", "qorrt_check_for_error"};
const std::vector<const char *> kCurrentOnly = {"qor_context_input_streams", "qor_context_output_streams",
                                    "qorrt_sw_reset", "qor_mec_mapped_memories_read_with_flags",
                                    "qor_mec_mapped_memories_write_with_flags"};
const std::vector<const char *> kOlderOnly = {"qor_mec_mapped_memories_read",
                                  "qor_mec_mapped_memories_write"};

struct Edition {
  const char *what;
  const char *path;
  bool older;
};

TEST(DeviceLayerEditions, EachExportsItsGenerationUnderOneSonameAndVersion)
{
  const Edition editions[] = {
      {"mock", MOCK_EDITION, false},
      {"older mock", OLDER_MOCK_EDITION, true},
      {"simulated", SIM_EDITION, false},
      {"older simulated", OLDER_SIM_EDITION, true},
  };
  for (const Edition &e : editions) {
    SCOPED_TRACE(e.what);
    EXPECT_NE(command_output(std::string("readelf -d ") + e.path)
                  .find("Library soname: [liborvaneos.so.0]"),
              std::string::npos);
    const std::map<std::string, std::string> symbols = defined_symbols(e.path);
    auto expect_version = [&](const char *name) {
      auto found = symbols.find(name);
      ASSERT_NE(found, symbols.end()) << name;
      EXPECT_EQ(found->second, "LIBORVANEOS_2010.1") << name;
    };
    for (const char *name : kShared)
      expect_version(name);
    for (const char *name : e.older ? kOlderOnly : kCurrentOnly)
      expect_version(name);
    for (const char *name : e.older ? kCurrentOnly : kOlderOnly)
      EXPECT_EQ(symbols.count(name), 0u) << name;
  }
}

}  // namespace
