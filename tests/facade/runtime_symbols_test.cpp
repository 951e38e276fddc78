// The device-layer functions each runtime build leaves undefined (read with
// nm): the runtime built against the older generation of the device layer,
// and inversecdf_host made with it, reference nothing that generation lacks;
// the current runtime references nothing only the older one has.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

namespace {

// The undefined symbols nm lists for a file (every member of an archive),
// without symbol versions.
std::set<std::string> undefined_symbols(const std::string &options, const std::string &file)
{
  std::set<std::string> names;
  FILE *pipe = popen(("nm " + options + " --undefined-only --format=posix " + file).c_str(), "r");
  if (pipe == nullptr)
    return names;
  char line[4096];
  while (fgets(line, sizeof line, pipe) != nullptr) {
    std::istringstream fields(line);
    std::string name, type;
    if (fields >> name >> type && type == "U")
      names.insert(name.substr(0, name.find('@')));
  }
  pclose(pipe);
  return names;
}

// The functions of one generation of the device layer's interface that the
// other does not have.
const char *const kCurrentOnly[] = {"qor_context_input_streams", "qor_context_output_streams",
                                    "qorrt_sw_reset", "qor_mec_mapped_memories_read_with_flags",
                                    "qor_mec_mapped_memories_write_with_flags"};
const char *const kOlderOnly[] = {"qor_mec_mapped_memories_read",
                                  "qor_mec_mapped_memories_write"};

struct Binary {
  const char *what;
  const char *path;
  const char *nm_options;
  const char *const *lacking;
  size_t lacking_count;
  const char *used;  // one device-layer function it must reference
};

TEST(RuntimeSymbols, EachBuildReferencesOnlyItsGenerationOfTheDeviceLayer)
{
  const Binary binaries[] = {
      {"older runtime", OLDER_RUNTIME, "", kCurrentOnly, 5, "qor_mec_mapped_memories_write"},
      {"inversecdf_host", INVERSECDF_HOST, "-D", kCurrentOnly, 5, "qor_stream_init_handle"},
      {"current runtime", CURRENT_RUNTIME, "", kOlderOnly, 2,
       "qor_mec_mapped_memories_write_with_flags"},
  };
  for (const Binary &b : binaries) {
    SCOPED_TRACE(b.what);
    const std::set<std::string> names = undefined_symbols(b.nm_options, b.path);
    EXPECT_EQ(names.count(b.used), 1u) << "nm lists the device-layer calls";
    for (size_t i = 0; i < b.lacking_count; i++)
      EXPECT_EQ(names.count(b.lacking[i]), 0u) << b.lacking[i];
  }
}

}  // namespace
