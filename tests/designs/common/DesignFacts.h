// What the design tables say a descriptor holds, written out from them
// independently of the descriptor objects and of the chain generator: the
// design values, the register chain by its layout rule, and the whole
// sequence of builder calls that the init function makes.
#ifndef TESTS_DESIGNS_DESIGN_FACTS_H
#define TESTS_DESIGNS_DESIGN_FACTS_H

#include <string>
#include <vector>

struct ChainEntry {
  std::string name;
  unsigned address;
  int size;
  std::string type; // as type_text() writes it
};

struct ScalarInput {
  std::string name; // without the kernel's prefix
  int size;
  std::string type;
};

struct DesignFacts {
  std::string kernel, input, output;
  int width;        // the kernel-side stream width W
  char topology;    // 'A' or 'B'
  bool newer;       // the newer template edition
  int level_width;  // L
  std::vector<ScalarInput> scalars;
  int chain_length; // CHAIN_LENGTH as the design table gives it
};

// The constructors' types in the log's notation.
std::string offset_fix_unsigned(int bits); // hwOffsetFix(bits, 0, UNSIGNED)
std::string float_type(int exponent, int mantissa);
std::string bits_type(int bits);

// The chain by the layout rule: the input flag, the scalars, the output
// flag, the two counters, the 16 debug registers, ifpga and the
// signal-forwarding register, each at the end of the one before.
std::vector<ChainEntry> chain_by_rule(const DesignFacts &design);

// Every builder call of the init function, in order, for a design whose
// image announces `bitstream_size` and carries `checksum`.
std::vector<std::string> expected_calls(const DesignFacts &design,
                                        const std::vector<ChainEntry> &chain,
                                        int bitstream_size, const std::string &checksum);

// The manager-graph nodes (name, type text) of the design's topology.
std::vector<std::pair<std::string, std::string>> expected_nodes(const DesignFacts &design);

// Supplied by each design's descriptor test for DescriptorTests.cpp: the
// design's values, the BITSTREAM_SIZE of its table (0 when the table gives
// none) and a call of its init function.
struct qor_qorfile;
extern const DesignFacts kDesign;
extern const int kBitstreamLiteral;
qor_qorfile *build_descriptor();

#endif
