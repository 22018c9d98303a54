// A minimal ELF32 reader: header checks, then the program headers. Section headers are not
// needed, since segments are what a loader places.
#include "elf_image.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

constexpr uint16_t kMachineArm = 40;
constexpr uint32_t kSegmentLoad = 1;

// Copied straight from the file's bytes, so the fields must keep the file's order and widths: 52
// bytes with no padding, read on a little-endian host.
struct Elf32Header {
    uint8_t ident[16];
    uint16_t type, machine;
    uint32_t version, entry, phoff, shoff, flags;
    uint16_t ehsize, phentsize, phnum, shentsize, shnum, shstrndx;
};

struct Elf32ProgramHeader {
    uint32_t type, offset, vaddr, paddr, filesz, memsz, flags, align;
};

// Fills `header` before judging it, so its values count only when this returns true. The messages
// lack the path, which load_elf puts in front.
bool header_ok(const std::vector<uint8_t> &file, Elf32Header &header, std::string &error)
{
    if (file.size() < sizeof header) {
        error = "too short for an ELF file";
        return false;
    }
    std::memcpy(&header, file.data(), sizeof header);
    // The literal is split because "\x7fE" would read E as another hex digit. Bytes 4 and 5 hold
    // the class (1 is 32-bit) and the byte order (1 is little-endian).
    if (std::memcmp(header.ident, "\x7f" "ELF", 4) != 0 || header.ident[4] != 1 || header.ident[5] != 1) {
        error = "not a 32-bit little-endian ELF file";
        return false;
    }
    if (header.machine != kMachineArm) {
        error = "not an ARM ELF file";
        return false;
    }
    // The sum is 64-bit so a huge offset cannot wrap. With phoff 52 and three entries, 52 + 96 =
    // 148 bytes must exist; load_elf's loop then reads entries unchecked.
    if (header.phentsize != sizeof(Elf32ProgramHeader) ||
        uint64_t(header.phoff) + uint64_t(header.phnum) * sizeof(Elf32ProgramHeader) > file.size()) {
        error = "damaged program header table";
        return false;
    }
    return true;
}

LoadTarget const *target_for(std::span<const LoadTarget> targets, uint32_t address, uint32_t size)
{
    // The range must fit inside one target. Testing the base first keeps the subtraction from
    // wrapping: 0x100 bytes at base 0x1000 accept address 0x10F0 with size 0x10, but not 0x11.
    for (const LoadTarget &t : targets)
        if (address >= t.base && uint64_t(address - t.base) + size <= t.bytes.size())
            return &t;
    return nullptr;
}

}  // namespace

// Segments are copied as they pass, so a failure can leave earlier ones already written.
bool load_elf(const std::string &path, std::span<const LoadTarget> targets, std::string &error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open " + path;
        return false;
    }
    const std::vector<uint8_t> file{std::istreambuf_iterator<char>(in), {}};
    Elf32Header header;
    if (!header_ok(file, header, error)) {
        error = path + ": " + error;
        return false;
    }
    for (unsigned i = 0; i < header.phnum; ++i) {
        Elf32ProgramHeader ph;
        std::memcpy(&ph, file.data() + header.phoff + i * sizeof ph, sizeof ph);
        // Only file bytes are copied: where memsz exceeds filesz, the rest of the target keeps its
        // contents.
        if (ph.type != kSegmentLoad || ph.filesz == 0)
            continue;
        if (uint64_t(ph.offset) + ph.filesz > file.size()) {
            error = path + ": segment extends past the end of the file";
            return false;
        }
        const LoadTarget *t = target_for(targets, ph.paddr, ph.filesz);
        if (!t) {
            char where[64];
            std::snprintf(where, sizeof where, "0x%08x+0x%x", ph.paddr, ph.filesz);
            error = path + ": segment at " + where + " lies outside flash and RAM";
            return false;
        }
        std::memcpy(t->bytes.data() + (ph.paddr - t->base), file.data() + ph.offset, ph.filesz);
    }
    return true;
}
