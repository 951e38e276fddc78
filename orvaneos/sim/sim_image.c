/*
 * The model image's check before loading (see sim_image.h). Headers are
 * copied out of the image before use: the image is bytes, its tables need
 * not be aligned.
 */
#include "sim_image.h"

#include <elf.h>
#include <link.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#if __ELF_NATIVE_CLASS == 64
#define SIM_ELF_CLASS ELFCLASS64
#else
#define SIM_ELF_CLASS ELFCLASS32
#endif

#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define SIM_ELF_DATA ELFDATA2LSB
#else
#define SIM_ELF_DATA ELFDATA2MSB
#endif

#if defined(__x86_64__)
#define SIM_ELF_MACHINE EM_X86_64
#elif defined(__aarch64__)
#define SIM_ELF_MACHINE EM_AARCH64
#elif defined(__i386__)
#define SIM_ELF_MACHINE EM_386
#elif defined(__arm__)
#define SIM_ELF_MACHINE EM_ARM
#elif defined(__riscv)
#define SIM_ELF_MACHINE EM_RISCV
#elif defined(__powerpc64__)
#define SIM_ELF_MACHINE EM_PPC64
#elif defined(__s390x__)
#define SIM_ELF_MACHINE EM_S390
#else
#error "The ELF machine number of this host is not known"
#endif

/* A shared object of this toolchain has about a dozen segments; the
   loader copies the table onto its stack when it is large. */
#define SIM_IMAGE_MAX_SEGMENTS 256

typedef ElfW(Ehdr) sim_ehdr;
typedef ElfW(Phdr) sim_phdr;
typedef ElfW(Shdr) sim_shdr;

static int refuse(char *why, size_t why_size, const char *format, ...)
    __attribute__((format(printf, 3, 4)));

static int refuse(char *why, size_t why_size, const char *format, ...)
{
  if (why_size > 0) {
    va_list args;
    va_start(args, format);
    vsnprintf(why, why_size, format, args);
    va_end(args);
  }
  return -1;
}

/* Bytes offset .. offset + size lie within the image (no wrap). */
static int within(size_t length, uint64_t offset, uint64_t size)
{
  return offset <= length && size <= length - offset;
}

static int is_power_of_two(uint64_t value) { return value != 0 && (value & (value - 1)) == 0; }

static sim_phdr segment(const unsigned char *image, const sim_ehdr *header, unsigned index)
{
  sim_phdr ph;
  memcpy(&ph, image + header->e_phoff + (size_t)index * sizeof ph, sizeof ph);
  return ph;
}

static int check_header(size_t length, const sim_ehdr *h, char *why, size_t why_size)
{
  if (memcmp(h->e_ident, ELFMAG, SELFMAG) != 0)
    return refuse(why, why_size, "it does not start as an ELF file");
  if (h->e_ident[EI_CLASS] != SIM_ELF_CLASS)
    return refuse(why, why_size, "its ELF class %u is not this machine's (%u)",
                  h->e_ident[EI_CLASS], SIM_ELF_CLASS);
  if (h->e_ident[EI_DATA] != SIM_ELF_DATA)
    return refuse(why, why_size, "its byte order %u is not this machine's (%u)",
                  h->e_ident[EI_DATA], SIM_ELF_DATA);
  if (h->e_ident[EI_VERSION] != EV_CURRENT || h->e_version != EV_CURRENT)
    return refuse(why, why_size, "its ELF version is not %u", EV_CURRENT);
  if (h->e_type != ET_DYN)
    return refuse(why, why_size, "its type %u is not a shared object's (%u)", h->e_type, ET_DYN);
  if (h->e_machine != SIM_ELF_MACHINE)
    return refuse(why, why_size, "it is built for machine %u, not this one (%u)", h->e_machine,
                  SIM_ELF_MACHINE);
  if (h->e_ehsize != sizeof *h)
    return refuse(why, why_size, "its ELF header is %u bytes, not %zu", h->e_ehsize, sizeof *h);
  if (h->e_phentsize != sizeof(sim_phdr))
    return refuse(why, why_size, "its program headers are %u bytes each, not %zu",
                  h->e_phentsize, sizeof(sim_phdr));
  if (h->e_phnum == 0 || h->e_phnum > SIM_IMAGE_MAX_SEGMENTS)
    return refuse(why, why_size, "it has %u segments (1 to %d are loaded)", h->e_phnum,
                  SIM_IMAGE_MAX_SEGMENTS);
  if (!within(length, h->e_phoff, (uint64_t)h->e_phnum * sizeof(sim_phdr)))
    return refuse(why, why_size, "its %u program headers at byte %llu lie beyond its %zu bytes",
                  h->e_phnum, (unsigned long long)h->e_phoff, length);
  return 0;
}

/* The segment of `type` (the first), or -1. */
static int find_segment(const unsigned char *image, const sim_ehdr *h, uint32_t type)
{
  for (unsigned i = 0; i < h->e_phnum; i++)
    if (segment(image, h, i).p_type == type)
      return (int)i;
  return -1;
}

/* Addresses address .. address + size lie in `ph`: within its file bytes
   at the matching offset (`offset` not NULL), or anywhere in its memory. */
static int holds(const sim_phdr *ph, uint64_t address, uint64_t size, const uint64_t *offset)
{
  uint64_t span = offset != NULL ? ph->p_filesz : ph->p_memsz;
  if (address < ph->p_vaddr)
    return 0;
  uint64_t from = address - ph->p_vaddr;
  if (from > span || size > span - from)
    return 0;
  return offset == NULL || *offset - ph->p_offset == from;
}

/* Section `sh`'s name in the name table `names`, or NULL when it is not a
   text within the table. Requires: the table's bytes lie in the image. */
static const char *section_name(const unsigned char *image, const sim_shdr *names,
                                const sim_shdr *sh)
{
  if (names == NULL || sh->sh_name >= names->sh_size)
    return NULL;
  const char *text = (const char *)image + names->sh_offset + sh->sh_name;
  return memchr(text, '\0', names->sh_size - sh->sh_name) != NULL ? text : NULL;
}

/* Zero-filled sections lie past their segment's file bytes: file bytes
   there would start them with whatever follows in the file. */
static int holds_zeros(const sim_phdr *ph, const sim_shdr *sh)
{
  return sh->sh_type != SHT_NOBITS || sh->sh_addr - ph->p_vaddr >= ph->p_filesz;
}

/* One section against the segments: an allocated section lies in a
   loadable segment that grants what it needs (its bytes from the file at
   the same place, zeros past them, writing, running), a thread-local one
   in the thread-local segment, the dynamic table and the unwind table
   where their segments say. The loader reads only segments; the sections
   tell where the linker put the code and data, so a segment that was
   moved, cut or changed no longer covers them. */
static int section_fits(const unsigned char *image, const sim_ehdr *h, unsigned index,
                        const sim_shdr *sh, const char *name, char *why, size_t why_size)
{
  if (!(sh->sh_flags & SHF_ALLOC) || sh->sh_size == 0)
    return 0;
  const uint64_t *offset = sh->sh_type != SHT_NOBITS ? &sh->sh_offset : NULL;
  if (sh->sh_flags & SHF_TLS) {
    int tls = find_segment(image, h, PT_TLS);
    sim_phdr ph = tls >= 0 ? segment(image, h, (unsigned)tls) : (sim_phdr){0};
    if (tls < 0 || !holds(&ph, sh->sh_addr, sh->sh_size, offset) || !holds_zeros(&ph, sh))
      return refuse(why, why_size, "its thread-local section %u lies outside its thread-local "
                    "segment", index);
    return 0;
  }
  /* The tables the loader and the unwinder find through a segment. */
  uint32_t table = sh->sh_type == SHT_DYNAMIC                                   ? PT_DYNAMIC
                   : name != NULL && strcmp(name, ".eh_frame_hdr") == 0 ? PT_GNU_EH_FRAME
                                                                                : PT_NULL;
  if (table != PT_NULL) {
    int at = find_segment(image, h, table);
    if (at < 0 || segment(image, h, (unsigned)at).p_vaddr != sh->sh_addr)
      return refuse(why, why_size, "no segment of type 0x%x is at its section %u", table,
                    index);
  }
  for (unsigned i = 0; i < h->e_phnum; i++) {
    sim_phdr ph = segment(image, h, i);
    if (ph.p_type != PT_LOAD || !holds(&ph, sh->sh_addr, sh->sh_size, offset))
      continue;
    if (!holds_zeros(&ph, sh))
      return refuse(why, why_size, "its zero-filled section %u lies in the file bytes of "
                    "segment %u", index, i);
    if ((sh->sh_flags & SHF_WRITE) && !(ph.p_flags & PF_W))
      return refuse(why, why_size, "its writable section %u lies in segment %u, which is not "
                    "writable", index, i);
    if ((sh->sh_flags & SHF_EXECINSTR) && !(ph.p_flags & PF_X))
      return refuse(why, why_size, "its code section %u lies in segment %u, which is not "
                    "executable", index, i);
    return 0;
  }
  return refuse(why, why_size, "its section %u (address 0x%llx, %llu bytes) lies in no "
                "loadable segment", index, (unsigned long long)sh->sh_addr,
                (unsigned long long)sh->sh_size);
}

/* The section table, every section with bytes in the file, and every
   allocated section against the segments. An image cut short loses its
   section table first: the linker puts it last. */
static int check_sections(const unsigned char *image, size_t length, const sim_ehdr *h,
                          char *why, size_t why_size)
{
  if (h->e_shoff == 0 && h->e_shnum == 0)
    return 0;
  if (h->e_shentsize != sizeof(sim_shdr))
    return refuse(why, why_size, "its section headers are %u bytes each, not %zu",
                  h->e_shentsize, sizeof(sim_shdr));
  /* More than SHN_LORESERVE sections keep their count in section 0. */
  unsigned count = h->e_shnum != 0 ? h->e_shnum : 1;
  if (h->e_shoff == 0 || !within(length, h->e_shoff, (uint64_t)count * sizeof(sim_shdr)))
    return refuse(why, why_size, "its %u section headers at byte %llu lie beyond its %zu bytes",
                  count, (unsigned long long)h->e_shoff, length);
  if (h->e_shnum != 0 && h->e_shstrndx != SHN_UNDEF && h->e_shstrndx != SHN_XINDEX
      && h->e_shstrndx >= h->e_shnum)
    return refuse(why, why_size, "its section name table %u is not one of its %u sections",
                  h->e_shstrndx, h->e_shnum);
  sim_shdr names;
  int named = h->e_shnum != 0 && h->e_shstrndx != SHN_UNDEF && h->e_shstrndx < h->e_shnum;
  if (named) {
    memcpy(&names, image + h->e_shoff + (size_t)h->e_shstrndx * sizeof names, sizeof names);
    if (names.sh_type != SHT_STRTAB || !within(length, names.sh_offset, names.sh_size))
      return refuse(why, why_size, "its section name table %u is not a text table in its bytes",
                    h->e_shstrndx);
  }
  for (unsigned i = 0; i < count; i++) {
    sim_shdr sh;
    memcpy(&sh, image + h->e_shoff + (size_t)i * sizeof sh, sizeof sh);
    if (sh.sh_type != SHT_NOBITS && !within(length, sh.sh_offset, sh.sh_size))
      return refuse(why, why_size, "section %u (bytes %llu to %llu) lies beyond its %zu bytes",
                    i, (unsigned long long)sh.sh_offset,
                    (unsigned long long)sh.sh_offset + sh.sh_size, length);
    const char *name = section_name(image, named ? &names : NULL, &sh);
    if (section_fits(image, h, i, &sh, name, why, why_size) != 0)
      return -1;
  }
  return 0;
}

/* Loadable segments: in the file, aligned, readable, in rising order
   without overlap; only writable ones are zero-filled past their file
   bytes (code cut short would run as zeros). Gives the bytes they span in
   memory, first start to last end. */
static int check_loads(const unsigned char *image, size_t length, const sim_ehdr *h, long page,
                       uint64_t *span, char *why, size_t why_size)
{
  uint64_t start = 0, end = 0;
  int loads = 0, executable = 0;
  for (unsigned i = 0; i < h->e_phnum; i++) {
    sim_phdr ph = segment(image, h, i);
    if (!within(length, ph.p_offset, ph.p_filesz))
      return refuse(why, why_size, "segment %u (bytes %llu to %llu) lies beyond its %zu bytes", i,
                    (unsigned long long)ph.p_offset,
                    (unsigned long long)ph.p_offset + ph.p_filesz, length);
    if (ph.p_type != PT_LOAD)
      continue;
    if (ph.p_filesz > ph.p_memsz)
      return refuse(why, why_size, "loadable segment %u has %llu bytes in the file but %llu in "
                    "memory", i, (unsigned long long)ph.p_filesz,
                    (unsigned long long)ph.p_memsz);
    if (!is_power_of_two(ph.p_align) || (page > 0 && ph.p_align % (uint64_t)page != 0))
      return refuse(why, why_size, "loadable segment %u has an alignment of 0x%llx, not a "
                    "multiple of the page size", i, (unsigned long long)ph.p_align);
    if ((ph.p_vaddr - ph.p_offset) % ph.p_align != 0)
      return refuse(why, why_size, "loadable segment %u at address 0x%llx does not match its "
                    "offset 0x%llx modulo its alignment 0x%llx", i,
                    (unsigned long long)ph.p_vaddr, (unsigned long long)ph.p_offset,
                    (unsigned long long)ph.p_align);
    if (ph.p_memsz > UINTPTR_MAX - ph.p_vaddr)
      return refuse(why, why_size, "loadable segment %u ends past the address space", i);
    if (loads > 0 && ph.p_vaddr < end)
      return refuse(why, why_size, "loadable segment %u at address 0x%llx overlaps or precedes "
                    "the one before it", i, (unsigned long long)ph.p_vaddr);
    if (!(ph.p_flags & PF_R))
      return refuse(why, why_size, "loadable segment %u is not readable", i);
    if (ph.p_filesz < ph.p_memsz && !(ph.p_flags & PF_W))
      return refuse(why, why_size, "loadable segment %u is zero-filled past its file bytes but "
                    "not writable", i);
    if (loads == 0)
      start = ph.p_vaddr;
    end = ph.p_vaddr + ph.p_memsz;
    loads++;
    executable |= (ph.p_flags & PF_X) != 0;
  }
  if (loads == 0)
    return refuse(why, why_size, "it has no loadable segment");
  if (!executable)
    return refuse(why, why_size, "it has no executable segment");
  *span = end - start;
  return 0;
}

/* A loadable segment holds addresses address .. address + size (see
   holds()). */
static int inside_load(const unsigned char *image, const sim_ehdr *h, uint64_t address,
                       uint64_t size, const uint64_t *offset)
{
  for (unsigned i = 0; i < h->e_phnum; i++) {
    sim_phdr ph = segment(image, h, i);
    if (ph.p_type == PT_LOAD && holds(&ph, address, size, offset))
      return 1;
  }
  return 0;
}

/* The segments the loader reads in memory after mapping (the dynamic
   table, notes, program headers, thread-local data, unwind table) lie in
   a loadable segment's file bytes; the one it write-protects, in its
   memory. */
static int check_others(const unsigned char *image, const sim_ehdr *h, long page, uint64_t span,
                        char *why, size_t why_size)
{
  int dynamic = 0;
  for (unsigned i = 0; i < h->e_phnum; i++) {
    sim_phdr ph = segment(image, h, i);
    switch (ph.p_type) {
    case PT_DYNAMIC:
      dynamic = 1;
      if (ph.p_filesz < sizeof(ElfW(Dyn)))
        return refuse(why, why_size, "its dynamic segment %u holds no entry", i);
      /* fall through */
    case PT_NOTE:
    case PT_PHDR:
    case PT_INTERP:
    case PT_TLS:
    case PT_GNU_EH_FRAME:
    case PT_GNU_PROPERTY:
      if (ph.p_filesz > ph.p_memsz)
        return refuse(why, why_size, "segment %u has %llu bytes in the file but %llu in memory",
                      i, (unsigned long long)ph.p_filesz, (unsigned long long)ph.p_memsz);
      if (ph.p_filesz > 0 && !inside_load(image, h, ph.p_vaddr, ph.p_filesz, &ph.p_offset))
        return refuse(why, why_size, "segment %u (type 0x%x) does not lie in the file bytes of a "
                      "loadable segment", i, (unsigned)ph.p_type);
      if (ph.p_type == PT_TLS
          && (ph.p_align > (uint64_t)page || (ph.p_align > 1 && !is_power_of_two(ph.p_align))))
        return refuse(why, why_size, "its thread-local data asks for an alignment of %llu bytes",
                      (unsigned long long)ph.p_align);
      /* Every thread gets a copy: one larger than the whole image is not
         the linker's. */
      if (ph.p_type == PT_TLS && ph.p_memsz > span)
        return refuse(why, why_size, "its thread-local data of %llu bytes exceeds its %llu bytes "
                      "in memory", (unsigned long long)ph.p_memsz, (unsigned long long)span);
      break;
    case PT_GNU_RELRO:
      if (!inside_load(image, h, ph.p_vaddr, ph.p_memsz, NULL))
        return refuse(why, why_size, "segment %u (type 0x%x) does not lie in a loadable segment",
                      i, (unsigned)ph.p_type);
      break;
    default:
      break;
    }
  }
  if (!dynamic)
    return refuse(why, why_size, "it has no dynamic segment");
  return 0;
}

int sim_check_image(const unsigned char *image, size_t length, char *why, size_t why_size)
{
  sim_ehdr header;
  if (image == NULL || length < sizeof header)
    return refuse(why, why_size, "it is shorter than an ELF header");
  memcpy(&header, image, sizeof header);
  const long page = sysconf(_SC_PAGESIZE);
  uint64_t span = 0;
  if (check_header(length, &header, why, why_size) != 0
      || check_loads(image, length, &header, page, &span, why, why_size) != 0
      || check_others(image, &header, page, span, why, why_size) != 0
      || check_sections(image, length, &header, why, why_size) != 0)
    return -1;
  return 0;
}
