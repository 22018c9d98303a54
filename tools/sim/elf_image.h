// Loading the firmware ELF: its loadable segments are copied to their load addresses in
// program flash (or RAM, for a segment placed there) before the first start.
#pragma once

#include <cstdint>
#include <span>
#include <string>

struct LoadTarget {
    uint32_t base;
    std::span<uint8_t> bytes;
};

// Copies every PT_LOAD segment of the 32-bit little-endian ARM ELF at `path` into the target
// that contains its physical address; fails (with `error`) on anything that does not fit.
bool load_elf(const std::string &path, std::span<const LoadTarget> targets, std::string &error);
