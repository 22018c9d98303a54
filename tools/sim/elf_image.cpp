// A minimal ELF32 reader: header checks, then the program headers. Section headers are not
// needed, since segments are what a loader places.
#include "elf_image.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr uint16_t kTypeExecutable = 2;  // ET_EXEC: linked for fixed addresses
constexpr uint16_t kMachineArm = 40;
constexpr uint32_t kSegmentLoad = 1;
// A firmware for this board is at most 1 MiB of flash and 128 KiB of RAM; with its symbols and
// debug information its ELF is a few MiB. Anything much larger is not one, and is not read.
constexpr off_t kMaxFileSize = off_t(64) << 20;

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

// Reads the whole file, which must be a regular file of a plausible size: a directory, a
// device such as /dev/zero or a FIFO is refused before a byte is read (and a FIFO is opened
// without waiting for a writer).
bool read_file(const std::string &path, std::vector<uint8_t> &file, std::string &error)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st = {};
    bool ok = false;
    if (fstat(fd, &st) != 0)
        error = "cannot stat " + path + ": " + std::strerror(errno);
    else if (S_ISDIR(st.st_mode))
        error = path + ": is a directory, not a firmware ELF file";
    else if (!S_ISREG(st.st_mode))
        error = path + ": not a regular file";
    else if (st.st_size > kMaxFileSize)
        error = path + ": " + std::to_string(st.st_size) + " bytes, larger than any firmware for this board";
    else
        ok = true;
    if (ok) {
        file.resize(size_t(st.st_size));
        size_t done = 0;
        while (ok && done < file.size()) {
            const ssize_t n = ::read(fd, file.data() + done, file.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                error = "cannot read " + path + (n < 0 ? std::string(": ") + std::strerror(errno) : ": file shrank");
                ok = false;
            } else {
                done += size_t(n);
            }
        }
    }
    close(fd);
    return ok;
}

bool header_ok(const std::vector<uint8_t> &file, Elf32Header &header, std::string &error)
{
    if (file.size() < sizeof header) {
        error = "too short for an ELF file";
        return false;
    }
    std::memcpy(&header, file.data(), sizeof header);
    if (std::memcmp(header.ident, "\x7f" "ELF", 4) != 0 || header.ident[4] != 1 || header.ident[5] != 1) {
        error = "not a 32-bit little-endian ELF file";
        return false;
    }
    if (header.machine != kMachineArm) {
        error = "not an ARM ELF file";
        return false;
    }
    if (header.type != kTypeExecutable) {
        error = "not a linked executable (ELF type " + std::to_string(header.type) + ")";
        return false;
    }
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

std::string range_text(uint32_t address, uint32_t size)
{
    char text[32];
    std::snprintf(text, sizeof text, "0x%08x+0x%x", address, size);
    return text;
}

// A loadable segment's run-time extent (at its virtual address, including the zero-filled
// tail) and its image (at its load address) must both lie in the board's memory; `image` is
// where the file bytes go (null when there are none).
bool check_segment(std::span<const LoadTarget> targets, const Elf32ProgramHeader &ph, size_t file_size,
                   const LoadTarget *&image, std::string &error)
{
    image = nullptr;
    if (ph.filesz > ph.memsz) {
        error = "segment at " + range_text(ph.vaddr, ph.memsz) + " holds more file bytes than memory";
        return false;
    }
    if (uint64_t(ph.offset) + ph.filesz > file_size) {
        error = "segment extends past the end of the file";
        return false;
    }
    if (!target_for(targets, ph.vaddr, ph.memsz)) {
        error = "segment at " + range_text(ph.vaddr, ph.memsz) + " lies outside flash and RAM";
        return false;
    }
    if (ph.filesz == 0)
        return true;
    image = target_for(targets, ph.paddr, ph.filesz);
    if (!image) {
        error = "segment image at " + range_text(ph.paddr, ph.filesz) + " lies outside flash and RAM";
        return false;
    }
    return true;
}

}  // namespace

bool load_elf(const std::string &path, std::span<const LoadTarget> targets, std::string &error)
{
    std::vector<uint8_t> file;
    if (!read_file(path, file, error))
        return false;
    Elf32Header header;
    if (!header_ok(file, header, error)) {
        error = path + ": " + error;
        return false;
    }
    unsigned loaded = 0;
    for (unsigned i = 0; i < header.phnum; ++i) {
        Elf32ProgramHeader ph;
        std::memcpy(&ph, file.data() + header.phoff + i * sizeof ph, sizeof ph);
        if (ph.type != kSegmentLoad || ph.memsz == 0)
            continue;
        const LoadTarget *image;
        if (!check_segment(targets, ph, file.size(), image, error)) {
            error = path + ": " + error;
            return false;
        }
        if (image) {
            std::memcpy(image->bytes.data() + (ph.paddr - image->base), file.data() + ph.offset, ph.filesz);
            ++loaded;
        }
    }
    if (loaded == 0) {
        error = path + ": no loadable segment";
        return false;
    }
    return true;
}
