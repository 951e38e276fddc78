// Damaged copies of a real model image (the loopback model, stripped as a
// design embeds its model) opened through the runtime against the simulated
// device layer. Each open runs in a child
// process, so an image that kills its host fails the case instead of the
// program. Field places come from <elf.h>, the ELF format's own layout.
#include <gtest/gtest.h>

#include <elf.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

extern "C" {
#include "test_descriptors.h"
}
#include "constants.h"
#include "daemon.h"
#include "error_handling.h"

namespace {

using Image = std::vector<char>;

// The phrase the loader's refusal must contain for the child to report kRefused; any other failed
// open reports kOtherError.
const char kRefusal[] = "is not an ELF shared object";

// None of these is 0 or 1, so a child that exits by some other path with those codes is not
// mistaken for one of these outcomes.
enum ChildExit { kRefused = 10, kOpened = 11, kOtherError = 12 };

// Written only in a forked child by keep_trace; the parent's copy stays empty, so every child
// starts from an empty trace.
std::string child_trace;

// Error handler given to the open: each call replaces the kept trace, so only the last one
// reported goes back to the parent, and the device's own trace is cleared once copied.
void keep_trace(qor_device_handle_t *device, const char *, const char *trace)
{
  child_trace = trace;
  qor_clear_error_trace(device);
}

// A default Outcome (not exited, code -1) is what open_in_child returns when the pipe or the wait
// fails, and no test's expectation accepts it.
struct Outcome {
  bool exited = false;
  int code = -1;    // exit status when exited
  int signal = 0;   // the signal that ended the child otherwise
  std::string trace;
  std::string describe() const
  {
    // Used in failure messages: the exit code with what the child sent back, or the signal number
    // with its name from strsignal.
    return exited ? "exit " + std::to_string(code) + ": " + trace
                  : "killed by signal " + std::to_string(signal) + " (" + strsignal(signal) + ")";
  }
};

// Opens the loopback descriptor with `image` in a child process, which
// reports through its exit status and sends back the error trace and what
// it printed to standard error (the loader's last words, if any).
Outcome open_in_child(const Image &image)
{
  // On pipe failure no child is started and the default Outcome comes back.
  int channel[2];
  if (pipe(channel) != 0)
    return {};
  pid_t child = fork();
  if (child == 0) {
    close(channel[0]);
    // Standard error now feeds the pipe, so anything printed during the open reaches the parent
    // ahead of the trace written at the end.
    dup2(channel[1], STDERR_FILENO);
    qor_qorfile_t *qorfile = loopback_descriptor();
    // The bitstream points into the child's copy of the damaged buffer and BITSTREAM_SIZE is its
    // length, so the open reads this copy, not the embedded image.
    qorfile->bitstream = const_cast<char *>(image.data());
    qor_add_constant(qorfile, "BITSTREAM_SIZE", static_cast<int>(image.size()));
    qor_device_handle_t *device =
        qor_open_device_with_error_handler(qorfile, "sim", keep_trace);
    int code = kOtherError;
    // Opened means a device came back and the handler was never called; a device with a trace, or
    // a null one without the refusal phrase, gives kOtherError.
    if (device != nullptr && child_trace.empty()) {
      qor_close_device(device);
      code = kOpened;
    } else if (child_trace.find(kRefusal) != std::string::npos) {
      code = kRefused;
    }
    ssize_t ignored = write(channel[1], child_trace.data(), child_trace.size());
    (void)ignored;
    // _exit ends the child without running the copied program's static destructors or atexit
    // handlers, and closes its write end so the parent's read loop can end.
    _exit(code);
  }
  // The parent must close its own write end, or read would never see end of file because a writer
  // would stay open after the child exits.
  close(channel[1]);
  Outcome outcome;
  char buffer[512];
  ssize_t n;
  // Reads until end of file (the child's exit) or an error, collecting the standard error text and
  // the trace into one string.
  while ((n = read(channel[0], buffer, sizeof buffer)) > 0)
    outcome.trace.append(buffer, static_cast<size_t>(n));
  close(channel[0]);
  int status = 0;
  // A failed fork reaches here after the read loop ends at once (both write ends are closed) and
  // returns an Outcome that did not exit.
  if (child < 0 || waitpid(child, &status, 0) != child)
    return outcome;
  // After a successful wait, a child that exited sets code; a killed one leaves code at -1 and
  // sets signal.
  outcome.exited = WIFEXITED(status);
  outcome.code = outcome.exited ? WEXITSTATUS(status) : -1;
  outcome.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return outcome;
}

// Copies the embedded model bytes, which lie between the two symbols, into a fresh buffer that a
// test may damage.
Image loopback() { return Image(loopback_image, loopback_image_end); }

// memcpy reads a possibly unaligned field without breaking aliasing rules. The caller must leave
// sizeof(T) bytes inside the image after offset.
template <typename T> T get(const Image &image, size_t offset)
{
  T value;
  std::memcpy(&value, image.data() + offset, sizeof value);
  return value;
}

// Writes value's bytes in host order, with the same precondition on offset as get.
template <typename T> void put(Image &image, size_t offset, T value)
{
  std::memcpy(image.data() + offset, &value, sizeof value);
}

// Read fresh from the buffer on every call, so helpers see a changed e_phoff or e_phnum right
// after a mutation.
Elf64_Ehdr header_of(const Image &image) { return get<Elf64_Ehdr>(image, 0); }

// Byte offset of program header `index`.
size_t segment_at(const Image &image, unsigned index)
{
  // Uses sizeof(Elf64_Phdr), 56, rather than e_phentsize, so entries are found at their real
  // places even when e_phentsize is damaged; with e_phoff 64, index 2 sits at 64 + 2 * 56 = 176.
  return header_of(image).e_phoff + index * sizeof(Elf64_Phdr);
}

Elf64_Phdr segment(const Image &image, unsigned index)
{
  return get<Elf64_Phdr>(image, segment_at(image, index));
}

// Index of the n-th segment (from 0) that `match` accepts; the loopback
// model has them all (it is linked as a shared object with thread-local
// data and RELRO), the fixture checks that.
int find_segment(const Image &image, const std::function<bool(const Elf64_Phdr &)> &match,
                 int n = 0)
{
  // Because && short-circuits, n drops only when match accepts: with n = 1 the first match turns
  // it to 0 and fails, and the second returns its index. Fewer than n + 1 matches give -1.
  for (unsigned i = 0; i < header_of(image).e_phnum; i++)
    if (match(segment(image, i)) && n-- == 0)
      return static_cast<int>(i);
  return -1;
}

std::function<bool(const Elf64_Phdr &)> of_type(uint32_t type)
{
  return [type](const Elf64_Phdr &ph) { return ph.p_type == type; };
}

// A loadable segment with the execute flag, the one the mutations call code.
bool is_code(const Elf64_Phdr &ph) { return ph.p_type == PT_LOAD && (ph.p_flags & PF_X); }

int last_load(const Image &image)
{
  // Index of the last loadable segment, which the mutations treat as the data segment; -1 if there
  // is none.
  int last = -1;
  for (unsigned i = 0; i < header_of(image).e_phnum; i++)
    if (segment(image, i).p_type == PT_LOAD)
      last = static_cast<int>(i);
  return last;
}

// A field of program header `index`, by its offset in Elf64_Phdr.
template <typename T> void put_segment(Image &image, int index, size_t field, T value)
{
  // field is an offsetof into Elf64_Phdr, and index must be a segment that was found, not -1.
  put(image, segment_at(image, static_cast<unsigned>(index)) + field, value);
}

class DamagedImage : public ::testing::Test {
protected:
  // Every index the mutation test looks up must exist. The image must be over 4096 bytes, which
  // the cut lengths 1000 and 4096 need, and 64-bit, since every helper reads Elf64 structures. It
  // also needs one segment of each named type, an executable loadable one and at least two
  // loadable ones.
  void SetUp() override
  {
    image = loopback();
    ASSERT_GT(image.size(), 4096u);
    ASSERT_EQ(header_of(image).e_ident[EI_CLASS], ELFCLASS64) << "the host is 64-bit";
    for (uint32_t type : {PT_DYNAMIC, PT_TLS, PT_GNU_RELRO, PT_NOTE})
      ASSERT_GE(find_segment(image, of_type(type)), 0) << "segment type " << type;
    ASSERT_GE(find_segment(image, is_code), 0);
    ASSERT_GE(find_segment(image, of_type(PT_LOAD), 1), 0);
  }
  Image image;
};

// Baseline: the undamaged image must open, so a refusal in the other tests comes from the damage.
TEST_F(DamagedImage, TheIntactImageOpens)
{
  Outcome outcome = open_in_child(image);
  EXPECT_TRUE(outcome.exited && outcome.code == kOpened) << outcome.describe();
}

TEST_F(DamagedImage, ImagesCutShortAreRefused)
{
  // Cuts from inside the header to one byte short: 40 lengths spread
  // evenly, the ends of the segments' and the sections' file bytes, and a
  // few near the start.
  std::vector<size_t> lengths = {1, 16, 63, 64, 1000, 4096, image.size() - 1};
  // size * k / 41 for k from 1 to 40 gives 40 lengths evenly spaced below size; with 41000 bytes
  // they are 1000, 2000, ..., 40000.
  for (size_t k = 1; k <= 40; k++)
    lengths.push_back(image.size() * k / 41);
  Elf64_Ehdr header = header_of(image);
  for (unsigned i = 0; i < header.e_phnum; i++) {
    Elf64_Phdr ph = segment(image, i);
    // p_offset + p_filesz - 1 drops the segment's last file byte. Empty segments are skipped,
    // since there the sum minus one falls before the segment, or wraps below zero at offset 0.
    if (ph.p_filesz > 0)
      lengths.push_back(ph.p_offset + ph.p_filesz - 1);
  }
  // Cutting at e_shoff keeps everything before the section header table and drops the table.
  lengths.push_back(header.e_shoff);
  for (size_t length : lengths) {
    Outcome outcome = open_in_child(Image(image.begin(), image.begin() + length));
    EXPECT_TRUE(outcome.exited && outcome.code == kRefused)
        << "cut to " << length << " of " << image.size() << " bytes: " << outcome.describe();
  }
}

// A named damage: apply changes a copy in place, and reason is searched for in the returned trace.
struct Mutation {
  const char *what;
  std::function<void(Image &)> apply;
  const char *reason;  // a phrase the refusal must give
};

TEST_F(DamagedImage, HeaderFieldMutationsAreRefusedWithTheirReason)
{
  // Indices and intact headers are taken before any mutation and captured by value, so every
  // lambda writes into its own copy using the intact image's layout.
  const uint64_t size = image.size();
  const Elf64_Ehdr header = header_of(image);
  const int code = find_segment(image, is_code);
  const int first = find_segment(image, of_type(PT_LOAD));
  const int second = find_segment(image, of_type(PT_LOAD), 1);
  const int data = last_load(image);
  const int dynamic = find_segment(image, of_type(PT_DYNAMIC));
  const int tls = find_segment(image, of_type(PT_TLS));
  const int relro = find_segment(image, of_type(PT_GNU_RELRO));
  const int note = find_segment(image, of_type(PT_NOTE));
  const Elf64_Phdr code_ph = segment(image, static_cast<unsigned>(code));
  const Elf64_Phdr first_ph = segment(image, static_cast<unsigned>(first));
  const Elf64_Phdr dynamic_ph = segment(image, static_cast<unsigned>(dynamic));
  using E = Elf64_Ehdr;
  using P = Elf64_Phdr;
  const Mutation mutations[] = {
      {"magic", [](Image &i) { i[1] = 'X'; }, "does not start as an ELF file"},
      {"32-bit class", [](Image &i) { i[EI_CLASS] = ELFCLASS32; }, "ELF class"},
      {"big-endian data", [](Image &i) { i[EI_DATA] = ELFDATA2MSB; }, "byte order"},
      {"ident version 0", [](Image &i) { i[EI_VERSION] = 0; }, "ELF version"},
      {"e_version 2", [](Image &i) { put<uint32_t>(i, offsetof(E, e_version), 2); },
       "ELF version"},
      {"executable type", [](Image &i) { put<uint16_t>(i, offsetof(E, e_type), ET_EXEC); },
       "not a shared object"},
      {"another machine",
       [header](Image &i) {
         // e_machine + 1 always differs from the original value, wrapping to 0 at 65535.
         put<uint16_t>(i, offsetof(E, e_machine), static_cast<uint16_t>(header.e_machine + 1));
       },
       "built for machine"},
      {"e_ehsize 63", [](Image &i) { put<uint16_t>(i, offsetof(E, e_ehsize), 63); },
       "ELF header is 63 bytes"},
      {"e_phentsize 32", [](Image &i) { put<uint16_t>(i, offsetof(E, e_phentsize), 32); },
       "program headers are 32 bytes"},
      {"no segments", [](Image &i) { put<uint16_t>(i, offsetof(E, e_phnum), 0); }, "segments"},
      {"60000 segments", [](Image &i) { put<uint16_t>(i, offsetof(E, e_phnum), 60000); },
       "segments"},
      {"program headers at the end",
       [size](Image &i) { put<uint64_t>(i, offsetof(E, e_phoff), size - 100); },
       "program headers at byte"},
      {"program headers past 2^63",
       [](Image &i) { put<uint64_t>(i, offsetof(E, e_phoff), UINT64_C(1) << 63); },
       "program headers at byte"},
      {"section headers at the end",
       [size](Image &i) { put<uint64_t>(i, offsetof(E, e_shoff), size); },
       "section headers at byte"},
      {"60000 sections", [](Image &i) { put<uint16_t>(i, offsetof(E, e_shnum), 60000); },
       "section headers at byte"},
      {"e_shentsize 40", [](Image &i) { put<uint16_t>(i, offsetof(E, e_shentsize), 40); },
       "section headers are 40 bytes"},
      {"name table out of range",
       [header](Image &i) { put<uint16_t>(i, offsetof(E, e_shstrndx), header.e_shnum); },
       "section name table"},
      {"a section past the end",
       [header, size](Image &i) {
         // Section header 1's sh_offset lies one Elf64_Shdr (64 bytes) past e_shoff; setting it to
         // size puts the section at the file's end. The trailing space in the reason keeps find
         // from matching section 10 and up.
         put<uint64_t>(i, header.e_shoff + sizeof(Elf64_Shdr) + offsetof(Elf64_Shdr, sh_offset),
                       size);
       },
       "section 1 "},
      {"code past the end",
       [code, size](Image &i) { put_segment<uint64_t>(i, code, offsetof(P, p_filesz), size); },
       "lies beyond"},
      {"data starting 16 bytes before the end",
       [data, size](Image &i) {
         put_segment<uint64_t>(i, data, offsetof(P, p_offset), size - 16);
       },
       "lies beyond"},
      {"offset wrapping past 2^64",
       [code](Image &i) {
         // 2^64 - 8 plus any p_filesz above 7 wraps past 2^64 to a small number, so the range
         // check must hold under overflow for this to be refused.
         put_segment<uint64_t>(i, code, offsetof(P, p_offset), ~UINT64_C(0) - 7);
       },
       "lies beyond"},
      {"code zero-filled past its file bytes",
       [code, code_ph](Image &i) {
         // p_memsz stays as it was, so half of the code's memory no longer has file bytes behind
         // it.
         put_segment<uint64_t>(i, code, offsetof(P, p_filesz), code_ph.p_filesz / 2);
       },
       "zero-filled"},
      {"more file bytes than memory",
       [code, code_ph](Image &i) {
         // p_memsz one below p_filesz leaves file bytes that have no memory to go into.
         put_segment<uint64_t>(i, code, offsetof(P, p_memsz), code_ph.p_filesz - 1);
       },
       "bytes in the file but"},
      {"alignment not a power of two",
       [code](Image &i) { put_segment<uint64_t>(i, code, offsetof(P, p_align), 0x1001); },
       "alignment"},
      {"address off its offset's alignment",
       [code, code_ph](Image &i) {
         // Shifting only p_vaddr by 0x10 makes address and offset differ modulo the segment's
         // alignment.
         put_segment<uint64_t>(i, code, offsetof(P, p_vaddr), code_ph.p_vaddr + 0x10);
       },
       "does not match its offset"},
      {"second segment over the first",
       [second, first_ph](Image &i) {
         // Both address and offset are copied, so the second loadable segment lands on the first
         // both in memory and in the file.
         put_segment<uint64_t>(i, second, offsetof(P, p_vaddr), first_ph.p_vaddr);
         put_segment<uint64_t>(i, second, offsetof(P, p_offset), first_ph.p_offset);
       },
       "overlaps or precedes"},
      {"code not executable",
       [code, code_ph](Image &i) {
         put_segment<uint32_t>(i, code, offsetof(P, p_flags), code_ph.p_flags & ~PF_X);
       },
       "no executable segment"},
      {"first segment not readable",
       [first, first_ph](Image &i) {
         put_segment<uint32_t>(i, first, offsetof(P, p_flags), first_ph.p_flags & ~PF_R);
       },
       "not readable"},
      {"no dynamic segment",
       [dynamic](Image &i) { put_segment<uint32_t>(i, dynamic, offsetof(P, p_type), PT_NULL); },
       "no dynamic segment"},
      {"dynamic table where nothing is mapped",
       [dynamic](Image &i) {
         put_segment<uint64_t>(i, dynamic, offsetof(P, p_vaddr), UINT64_C(0x7fff0000));
       },
       "does not lie in the file bytes"},
      {"dynamic table off its address",
       [dynamic, dynamic_ph](Image &i) {
         put_segment<uint64_t>(i, dynamic, offsetof(P, p_offset), dynamic_ph.p_offset + 8);
       },
       "does not lie in the file bytes"},
      {"thread-local data aligned to 1 MiB",
       [tls](Image &i) { put_segment<uint64_t>(i, tls, offsetof(P, p_align), 1u << 20); },
       "thread-local data"},
      {"write protection outside the image",
       [relro](Image &i) {
         put_segment<uint64_t>(i, relro, offsetof(P, p_vaddr), UINT64_C(0x40000000));
       },
       "does not lie in a loadable segment"},
      {"note past the end",
       [note, size](Image &i) { put_segment<uint64_t>(i, note, offsetof(P, p_offset), size + 4); },
       "lies beyond"},
      {"no loadable segment",
       [](Image &i) {
         // e_phnum is read from the copy being changed; only p_type is written, so the count holds
         // across the loop.
         for (unsigned k = 0; k < header_of(i).e_phnum; k++)
           if (segment(i, k).p_type == PT_LOAD)
             put_segment<uint32_t>(i, static_cast<int>(k), offsetof(P, p_type), PT_NULL);
       },
       "no loadable segment"},
  };
  // Each mutation gets a fresh copy and passes only if the child reports a refusal and the trace
  // names its reason.
  for (const Mutation &m : mutations) {
    Image copy = image;
    m.apply(copy);
    Outcome outcome = open_in_child(copy);
    EXPECT_TRUE(outcome.exited && outcome.code == kRefused) << m.what << ": "
                                                            << outcome.describe();
    EXPECT_NE(outcome.trace.find(m.reason), std::string::npos)
        << m.what << ": " << outcome.trace;
  }
}

TEST_F(DamagedImage, RandomHeaderChangesNeverKillTheHost)
{
  // Random changes to one field of the ELF header or of a program header:
  // a random bit flipped or a random value. An image may still open (a
  // change the loader does not read) or be refused by the loader itself;
  // the host must always live to report it.
  struct Field {
    size_t offset, size;
  };
  std::vector<Field> fields;
  // Each of the EI_NIDENT identification bytes is its own 1-byte field.
  for (size_t k = 0; k < EI_NIDENT; k++)
    fields.push_back({k, 1});
  const Field header_fields[] = {
      {offsetof(Elf64_Ehdr, e_type), 2},      {offsetof(Elf64_Ehdr, e_machine), 2},
      {offsetof(Elf64_Ehdr, e_version), 4},   {offsetof(Elf64_Ehdr, e_entry), 8},
      {offsetof(Elf64_Ehdr, e_phoff), 8},     {offsetof(Elf64_Ehdr, e_shoff), 8},
      {offsetof(Elf64_Ehdr, e_flags), 4},     {offsetof(Elf64_Ehdr, e_ehsize), 2},
      {offsetof(Elf64_Ehdr, e_phentsize), 2}, {offsetof(Elf64_Ehdr, e_phnum), 2},
      {offsetof(Elf64_Ehdr, e_shentsize), 2}, {offsetof(Elf64_Ehdr, e_shnum), 2},
      {offsetof(Elf64_Ehdr, e_shstrndx), 2},
  };
  fields.insert(fields.end(), std::begin(header_fields), std::end(header_fields));
  const Field segment_fields[] = {
      {offsetof(Elf64_Phdr, p_type), 4},   {offsetof(Elf64_Phdr, p_flags), 4},
      {offsetof(Elf64_Phdr, p_offset), 8}, {offsetof(Elf64_Phdr, p_vaddr), 8},
      {offsetof(Elf64_Phdr, p_paddr), 8},  {offsetof(Elf64_Phdr, p_filesz), 8},
      {offsetof(Elf64_Phdr, p_memsz), 8},  {offsetof(Elf64_Phdr, p_align), 8},
  };
  // Field places come from the intact image's program header table, which keeps its place in every
  // copy until a round changes it.
  for (unsigned i = 0; i < header_of(image).e_phnum; i++)
    for (const Field &f : segment_fields)
      fields.push_back({segment_at(image, i) + f.offset, f.size});

  std::mt19937_64 random(20261215);  // fixed seed: the same set every run
  Image copy;  // one buffer for every round: no fresh pages to fault in
  for (int round = 0; round < 200; round++) {
    // A field is picked from identification bytes, header fields and every program header's fields
    // alike.
    const Field &f = fields[random() % fields.size()];
    copy = image;
    uint64_t value = 0;
    // The field's f.size bytes go into the first bytes of value, with the rest left 0. A flip
    // picks a bit below 8 * f.size, so for a 2-byte field one of bits 0 to 15.
    std::memcpy(&value, copy.data() + f.offset, f.size);
    bool flip = random() % 2 == 0;
    if (flip)
      value ^= UINT64_C(1) << (random() % (8 * f.size));
    else
      value = random();
    // Only the first f.size bytes are written back, so a random 64-bit value is cut to the field's
    // width.
    std::memcpy(copy.data() + f.offset, &value, f.size);
    Outcome outcome = open_in_child(copy);
    // An open, a refusal and any other reported failure all pass; only a child killed by a signal,
    // or exiting with some other code, fails.
    EXPECT_TRUE(outcome.exited
                && (outcome.code == kRefused || outcome.code == kOpened
                    || outcome.code == kOtherError))
        << "round " << round << ", " << (flip ? "bit flipped" : "value set") << " in the "
        << f.size << "-byte field at byte " << f.offset << ": " << outcome.describe();
  }
}

}  // namespace
