// The tests every design descriptor passes, against the design tables'
// values (DesignFacts) rather than the descriptor's own code. The design's
// test file supplies kDesign, kBitstreamLiteral and build_descriptor(); the
// build supplies the design's generated headers (the image's path, the
// checksum) and the test suite's name, DESCRIPTOR_SUITE.
#include <gtest/gtest.h>

#include <elf.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include "DescriptorCalls.h"
#include "DesignFacts.h"
#include "MockDevice.h"

#include "capabilities.h"
#include "dump_debug.h"
#include "kernels.h"
#include "manager_graph.h"
#include "mapped_registers.h"
#include "pcie_streams.h"

extern "C" {
#include "design_checksum.h"
#include "design_image.h"
}

namespace {

std::vector<char> stripped_model()
{
  std::ifstream in(DESIGN_IMAGE_PATH, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The announced length: the table's value when the stripped model fits in
// it, else the model's own length.
int expected_bitstream_size()
{
  int length = static_cast<int>(stripped_model().size());
  return length <= kBitstreamLiteral ? kBitstreamLiteral : length;
}

int constant(const qor_qorfile_t *qorfile, const char *name)
{
  const int *value = static_cast<const int *>(qor_hashtable_get(qorfile->constants, name));
  return value != nullptr ? *value : -12345;
}

int table_size(const qor_hash_table *table) { return qor_list_size(&table->valid_keys_head); }

struct Descriptor {
  Descriptor() : qorfile(build_descriptor()) {}
  ~Descriptor() { qor_destroy(qorfile); }
  Descriptor(const Descriptor &) = delete;
  Descriptor &operator=(const Descriptor &) = delete;
  qor_qorfile_t *qorfile;
};

} // namespace

TEST(DESCRIPTOR_SUITE, TheChainRuleGivesTheTablesChainLength)
{
  // CHAIN_LENGTH is the last register's address plus its size.
  std::vector<ChainEntry> chain = chain_by_rule(kDesign);
  EXPECT_EQ(static_cast<int>(chain.back().address) + chain.back().size, kDesign.chain_length);
}

TEST(DESCRIPTOR_SUITE, BuildsInTheFixedOrderWithTheTablesValues)
{
  start_recording();
  qor_qorfile_t *qorfile = build_descriptor();
  std::vector<std::string> calls = stop_recording();
  std::vector<std::string> expected =
      expected_calls(kDesign, chain_by_rule(kDesign), expected_bitstream_size(), DESIGN_CHECKSUM);
  for (size_t i = 0; i < std::min(calls.size(), expected.size()); i++)
    ASSERT_EQ(calls[i], expected[i]) << "call " << i;
  EXPECT_EQ(calls.size(), expected.size());
  qor_destroy(qorfile);
}

TEST(DESCRIPTOR_SUITE, PrintsNothingWithThisRuntime)
{
  testing::internal::CaptureStderr();
  qor_destroy(build_descriptor());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(DESCRIPTOR_SUITE, WarnsOnlyAnUnreleasedRuntime)
{
  const std::string warning =
      "\n\nunreleased KelvraRT but qorfile built for version 2011.3.1\n\n\n";
  struct Case {
    int year, num, point;
    char patch;
    bool warns;
  } cases[] = {
      {2011, 3, 1, 0, false}, {0, 3, 1, 0, true},     {2011, 0, 1, 0, true},
      {0, 0, 0, 0, true},     {2011, 3, 0, 0, false}, {2012, 1, 0, 'a', false},
      {0, 7, 2, 'b', true},
  };
  for (const Case &c : cases) {
    fake_release(c.year, c.num, c.point, c.patch);
    testing::internal::CaptureStderr();
    qor_qorfile_t *qorfile = build_descriptor();
    std::string printed = testing::internal::GetCapturedStderr();
    restore_release();
    EXPECT_EQ(printed, c.warns ? warning : "") << c.year << "." << c.num;
    // The descriptor is complete either way.
    EXPECT_EQ(qorfile->maximum_runnable_timing_score, 0);
    EXPECT_EQ(qorfile->kelvra_ver_year, 2011);
    qor_destroy(qorfile);
  }
}

TEST(DESCRIPTOR_SUITE, HoldsTheTablesConstantsAndIdentity)
{
  Descriptor d;
  const qor_qorfile_t *q = d.qorfile;
  const struct {
    const char *name;
    int value;
  } constants[] = {{"APP_ID", 0},
                   {"REV_ID", 0},
                   {"CHAIN_LENGTH", kDesign.chain_length},
                   {"IS_SIMULATION", 1},
                   {"MEC_SUPPORTED", 1},
                   {"NUM_IFPGA_LINKS", 0},
                   {"TIMING_SCORE", 0},
                   {"BITSTREAM_SIZE", expected_bitstream_size()}};
  for (const auto &c : constants)
    EXPECT_EQ(constant(q, c.name), c.value) << c.name;
  EXPECT_EQ(table_size(q->constants), 8);
  if (kDesign.newer) {
    EXPECT_EQ(table_size(q->string_constants), 1);
    const char *board = static_cast<const char *>(qor_hashtable_get(q->string_constants, "BOARD_MODEL"));
    ASSERT_NE(board, nullptr);
    EXPECT_STREQ(board, "ROWANQA");
  } else {
    EXPECT_EQ(table_size(q->string_constants), 0) << "no BOARD_MODEL in the older edition";
  }

  char *capabilities = qor_build_capabilities_string(q);
  ASSERT_NE(capabilities, nullptr);
  EXPECT_STREQ(capabilities, "ROWANREV=ROWANREVA,ROWANRAM=DDR3_24GB,ROWANFPGA=SXT475_2ES");
  free(capabilities);

  // 64 lower-case hexadecimal digits, the text the model's checksum block holds.
  ASSERT_NE(q->bitstream_checksum, nullptr);
  EXPECT_STREQ(q->bitstream_checksum, DESIGN_CHECKSUM);
  EXPECT_EQ(strlen(q->bitstream_checksum), 64u);
  EXPECT_EQ(strspn(q->bitstream_checksum, "0123456789abcdef"), 64u);

  EXPECT_EQ(q->kelvra_ver_year, 2011);
  EXPECT_EQ(q->kelvra_ver_num, 3);
  EXPECT_EQ(q->kelvra_ver_point, 1);
  ASSERT_NE(q->kelvra_ver_patch, nullptr);
  EXPECT_STREQ(q->kelvra_ver_patch, "");
  EXPECT_EQ(q->maximum_runnable_timing_score, 0);
  EXPECT_NE(q->upload_runtime_params, nullptr);
  EXPECT_NE(q->init_pcie_streams, nullptr);

  EXPECT_EQ(table_size(q->kernels), 1);
  const qor_kernel_t *kernel =
      static_cast<const qor_kernel_t *>(qor_hashtable_get(q->kernels, kDesign.kernel.c_str()));
  ASSERT_NE(kernel, nullptr);
  ASSERT_NE(kernel->reg_prefix, nullptr) << "the second kernel call keeps the prefix";
  EXPECT_EQ(kernel->reg_prefix, kDesign.kernel);
}

TEST(DESCRIPTOR_SUITE, ManagerGraphHasTheTopologysNodesPortsAndEdges)
{
  Descriptor d;
  const qor_qorfile_t *q = d.qorfile;
  // The runtime's node types of the type texts; the others are unknown (15).
  const std::map<std::string, int> types = {
      {"Kernel", 8}, {"DualAspectMux", 4}, {"DualAspectReg", 5}, {"Fifo", 7}};
  std::vector<std::pair<std::string, std::string>> nodes = expected_nodes(kDesign);
  EXPECT_EQ(table_size(q->manager_nodes), static_cast<int>(nodes.size()));
  int ports = 0;
  for (const auto &node : nodes) {
    const auto *value = static_cast<const qor_manager_graph_node_value *>(
        qor_hashtable_get(q->manager_nodes, node.first.c_str()));
    ASSERT_NE(value, nullptr) << node.first;
    EXPECT_STREQ(value->type_string, node.second.c_str());
    auto type = types.find(node.second);
    EXPECT_EQ(static_cast<int>(value->type), type != types.end() ? type->second : 15) << node.first;
    ports += table_size(value->in) + table_size(value->out);
  }
  EXPECT_EQ(ports, kDesign.topology == 'A' ? 14 : 22);

  const auto *kernel = static_cast<const qor_manager_graph_node_value *>(
      qor_hashtable_get(q->manager_nodes, kDesign.kernel.c_str()));
  ASSERT_NE(kernel, nullptr);
  const char *depth =
      static_cast<const char *>(qor_hashtable_get(kernel->properties, "control_pipelining_depth"));
  ASSERT_NE(depth, nullptr);
  EXPECT_STREQ(depth, "2");
  const auto *in = static_cast<const qor_manager_graph_node_io_value *>(
      qor_hashtable_get(kernel->in, kDesign.input.c_str()));
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(in->width, kDesign.width);
  EXPECT_EQ(in->in_not_out, 1);
  EXPECT_EQ(in->is_watch_output, 0);

  // Every edge joins an output and an input of its own width and the same
  // flow control.
  int edges = 0;
  for (const qor_list *node = q->manager_streams; node != nullptr && node->data != nullptr;
       node = node->next, edges++) {
    const auto *edge = static_cast<const qor_manager_graph_stream *>(node->data);
    const auto *src = static_cast<const qor_manager_graph_node_value *>(
        qor_hashtable_get(q->manager_nodes, edge->src_name));
    const auto *dest = static_cast<const qor_manager_graph_node_value *>(
        qor_hashtable_get(q->manager_nodes, edge->dest_name));
    ASSERT_TRUE(src != nullptr && dest != nullptr) << edge->src_name << " -> " << edge->dest_name;
    const auto *out =
        static_cast<const qor_manager_graph_node_io_value *>(qor_hashtable_get(src->out, edge->src_io));
    const auto *into =
        static_cast<const qor_manager_graph_node_io_value *>(qor_hashtable_get(dest->in, edge->dest_io));
    ASSERT_TRUE(out != nullptr && into != nullptr) << edge->src_name << " -> " << edge->dest_name;
    EXPECT_EQ(out->width, edge->width);
    EXPECT_EQ(into->width, edge->width);
    EXPECT_STREQ(out->flow_ctrl, into->flow_ctrl) << edge->src_name << " -> " << edge->dest_name;
  }
  EXPECT_EQ(edges, kDesign.topology == 'A' ? 7 : 11);
}

TEST(DESCRIPTOR_SUITE, DebugRecordHasOneStreamEachWay)
{
  Descriptor d;
  EXPECT_EQ(table_size(d.qorfile->debug), 1);
  const auto *bits = static_cast<const qor_debug_bits_t *>(
      qor_hashtable_get(d.qorfile->debug, kDesign.kernel.c_str()));
  ASSERT_NE(bits, nullptr);
  EXPECT_STREQ(bits->kernel_status, "Unknown");
  ASSERT_EQ(bits->num_streams_in, 1);
  ASSERT_EQ(bits->num_streams_out, 1);
  const auto *in = static_cast<const qor_debug_stream_t *>(bits->streams_in.data);
  const auto *out = static_cast<const qor_debug_stream_t *>(bits->streams_out.data);
  ASSERT_TRUE(in != nullptr && out != nullptr);
  EXPECT_STREQ(in->name, kDesign.input.c_str());
  EXPECT_EQ(in->id, 0);
  EXPECT_EQ(in->is_input, 1);
  EXPECT_STREQ(out->name, kDesign.output.c_str());
  EXPECT_EQ(out->id, 0);
  EXPECT_EQ(out->is_input, 0);
}

TEST(DESCRIPTOR_SUITE, RegisterTableHoldsTheChainWithItsMasks)
{
  Descriptor d;
  std::vector<ChainEntry> chain = chain_by_rule(kDesign);
  EXPECT_EQ(table_size(d.qorfile->regs), static_cast<int>(chain.size()));
  for (const ChainEntry &e : chain) {
    const auto *reg = static_cast<const qor_mapped_register *>(
        qor_hashtable_get(d.qorfile->regs, e.name.c_str()));
    ASSERT_NE(reg, nullptr) << e.name;
    EXPECT_EQ(reg->address, e.address) << e.name;
    EXPECT_EQ(reg->size, e.size) << e.name;
    EXPECT_EQ(type_text(reg->type), e.type) << e.name;
    // The last word's masks: n = size - 4 over 4 bytes, else the size;
    // read mask 2^(8n) - 1, write mask 2^n - 1.
    int n = e.size > 4 ? e.size - 4 : e.size;
    EXPECT_EQ(reg->read_mask, static_cast<uint32_t>((uint64_t{1} << (8 * n)) - 1)) << e.name;
    EXPECT_EQ(reg->write_mask, static_cast<uint32_t>((1u << n) - 1)) << e.name;
  }
}

TEST(DESCRIPTOR_SUITE, ImageIsTheStrippedModelPaddedAndZeroTerminated)
{
  Descriptor d;
  const unsigned char *image = reinterpret_cast<const unsigned char *>(d.qorfile->bitstream);
  ASSERT_NE(image, nullptr);
  std::vector<char> model = stripped_model();
  int size = expected_bitstream_size();
  ASSERT_GT(model.size(), 64u);
  EXPECT_EQ(memcmp(image, model.data(), model.size()), 0);
  for (int i = static_cast<int>(model.size()); i <= size; i++)
    ASSERT_EQ(image[i], 0) << "byte " << i;
  EXPECT_EQ(image[0], 0x7F);
  EXPECT_EQ(image[1], 'E');
  EXPECT_EQ(image[2], 'L');
  EXPECT_EQ(image[3], 'F');
}

TEST(DESCRIPTOR_SUITE, ImageIsAStrippedElf64SharedObjectExportingTheModelInterface)
{
  Descriptor d;
  const char *image = d.qorfile->bitstream;
  Elf64_Ehdr header;
  memcpy(&header, image, sizeof header);
  EXPECT_EQ(header.e_ident[EI_CLASS], ELFCLASS64);
  EXPECT_EQ(header.e_ident[EI_DATA], ELFDATA2LSB);
  EXPECT_EQ(header.e_type, ET_DYN);
  EXPECT_EQ(header.e_machine, EM_X86_64);
  ASSERT_EQ(header.e_shentsize, sizeof(Elf64_Shdr));
  size_t length = stripped_model().size();
  ASSERT_LE(header.e_shoff + header.e_shnum * sizeof(Elf64_Shdr), length);
  std::vector<Elf64_Shdr> sections(header.e_shnum);
  memcpy(sections.data(), image + header.e_shoff, header.e_shnum * sizeof(Elf64_Shdr));

  std::set<std::string> exported;
  bool symtab = false, soname = false;
  for (const Elf64_Shdr &s : sections) {
    if (s.sh_type == SHT_SYMTAB)
      symtab = true;
    if (s.sh_type == SHT_DYNSYM) {
      ASSERT_LT(s.sh_link, sections.size());
      const char *names = image + sections[s.sh_link].sh_offset;
      for (size_t off = 0; off + sizeof(Elf64_Sym) <= s.sh_size; off += sizeof(Elf64_Sym)) {
        Elf64_Sym sym;
        memcpy(&sym, image + s.sh_offset + off, sizeof sym);
        if (sym.st_shndx != SHN_UNDEF && ELF64_ST_BIND(sym.st_info) == STB_GLOBAL)
          exported.insert(names + sym.st_name);
      }
    }
    if (s.sh_type == SHT_DYNAMIC)
      for (size_t off = 0; off + sizeof(Elf64_Dyn) <= s.sh_size; off += sizeof(Elf64_Dyn)) {
        Elf64_Dyn dyn;
        memcpy(&dyn, image + s.sh_offset + off, sizeof dyn);
        if (dyn.d_tag == DT_SONAME)
          soname = true;
      }
  }
  EXPECT_FALSE(symtab) << "the image is stripped";
  EXPECT_FALSE(soname) << "the image has no internal library name";
  // The functions the simulated device layer resolves in a model.
  for (const char *f :
       {"initialize", "destroy", "reset", "get_capability", "set_sim_parameter",
        "get_sim_parameter", "enable_watchnodes", "disable_watchnodes", "flush_watchnodes",
        "restrict_watchnodes", "enable_fprintf", "redirect_debug_output",
        "redirect_debug_output_to_fd", "set_mapped_element", "get_mapped_element",
        "mec_write_mapped_registers", "mec_read_mapped_registers", "mec_write_mapped_memories",
        "mec_read_mapped_memories", "stream_in", "stream_out", "stream_abort",
        "wait_stream_irq_cb"})
    EXPECT_EQ(exported.count(std::string("qor_zolt_") + f), 1u) << f;
}

TEST(DESCRIPTOR_SUITE, ImageCarriesTheDescriptorsChecksum)
{
  Descriptor d;
  std::vector<char> model = stripped_model();
  const char *checksum = DESIGN_CHECKSUM;
  EXPECT_NE(memmem(model.data(), model.size(), checksum, strlen(checksum)), nullptr);
}

TEST(DESCRIPTOR_SUITE, DescriptorsShareStaticDataAndOutliveEachOther)
{
  qor_qorfile_t *first = build_descriptor();
  qor_qorfile_t *second = build_descriptor();
  EXPECT_NE(first, second);
  EXPECT_NE(first->regs, second->regs);
  EXPECT_EQ(first->bitstream_checksum, second->bitstream_checksum);
  EXPECT_EQ(first->bitstream, second->bitstream);
  qor_destroy(first);
  EXPECT_STREQ(second->bitstream_checksum, DESIGN_CHECKSUM);
  char *capabilities = qor_build_capabilities_string(second);
  ASSERT_NE(capabilities, nullptr);
  EXPECT_STREQ(capabilities, "ROWANREV=ROWANREVA,ROWANRAM=DDR3_24GB,ROWANFPGA=SXT475_2ES");
  free(capabilities);
  EXPECT_EQ(constant(second, "CHAIN_LENGTH"), kDesign.chain_length);
  std::vector<ChainEntry> chain = chain_by_rule(kDesign);
  for (const ChainEntry &e : {chain.front(), chain.back()}) {
    const auto *reg =
        static_cast<const qor_mapped_register *>(qor_hashtable_get(second->regs, e.name.c_str()));
    ASSERT_NE(reg, nullptr) << e.name;
    EXPECT_STREQ(reg->name, e.name.c_str());
  }
  EXPECT_EQ(memcmp(second->bitstream, "\x7f" "ELF", 4), 0);
  qor_destroy(second);
}

TEST(DESCRIPTOR_SUITE, StreamCallbackRegistersTheDesignsStreams)
{
  Descriptor d;
  MockDevice mock;
  mock.qorfile->init_pcie_streams = d.qorfile->init_pcie_streams;
  qor_init_pcie_streams(mock.device);
  EXPECT_EQ(mock.take_errors(), std::vector<ReportedError>{});
  EXPECT_NE(qor_get_pcie_stream(mock.device, kDesign.input.c_str()), nullptr);
  EXPECT_NE(qor_get_pcie_stream(mock.device, kDesign.output.c_str()), nullptr);
  EXPECT_EQ(orvaneos_mock_calls_named("qor_stream_open"), 2u);
  qor_destroy_pcie_streams(mock.device);
}

TEST(DESCRIPTOR_SUITE, ParameterCallbackWritesNothing)
{
  Descriptor d;
  MockDevice mock;
  d.qorfile->upload_runtime_params(mock.device, FPGA_A);
  EXPECT_EQ(orvaneos_mock_call_at(0), nullptr) << "no call of the device layer";
  EXPECT_EQ(mock.take_errors(), std::vector<ReportedError>{});
}
