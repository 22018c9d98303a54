// Block decoding and the direct-mapped cache in front of it.
#include "block_table.h"

#include "thumb.h"

// The spans only view the guest memory, so it must outlive the table. Each cache slot starts with
// the odd address 1, so its first lookup decodes.
BlockTable::BlockTable(std::span<const uint8_t> flash, uint32_t flash_base,
                       std::span<const uint8_t> ram, uint32_t ram_base)
    : flash_(flash), ram_(ram), flash_base_(flash_base), ram_base_(ram_base), cache_(kCacheSize)
{
}

const uint8_t *BlockTable::code_at(uint32_t address, uint32_t size) const
{
    // An address below the base wraps to a huge offset and fails the first test; comparing size
    // with what is left avoids overflow in address + size.
    if (address - flash_base_ < flash_.size() && size <= flash_.size() - (address - flash_base_))
        return flash_.data() + (address - flash_base_);
    if (address - ram_base_ < ram_.size() && size <= ram_.size() - (address - ram_base_))
        return ram_.data() + (address - ram_base_);
    return nullptr;
}

unsigned BlockTable::instructions_in(uint32_t address, uint32_t size) const
{
    const uint8_t *code = code_at(address, size);
    // Code can only run from flash or RAM; the fallback only keeps the count plausible.
    return code ? thumb::count_instructions(code, size) : size / 2;
}

uint16_t BlockTable::halfword_at(uint32_t address) const
{
    const uint8_t *code = code_at(address, 2);
    return code ? uint16_t(code[0] | code[1] << 8) : 0;
}

BlockTable::Info BlockTable::decode(uint32_t address, uint32_t size) const
{
    Info info;
    info.address = address;
    info.size = size;
    info.instructions = instructions_in(address, size);
    info.self_branch = size == 2 && thumb::is_self_branch(halfword_at(address));
    return info;
}

// The returned reference holds only until a later lookup, which may overwrite the slot or
// uncached_.
const BlockTable::Info &BlockTable::lookup(uint32_t address, uint32_t size)
{
    if (address - flash_base_ >= flash_.size()) {
        uncached_ = decode(address, size);
        return uncached_;
    }
    // Block addresses are even, so the low bit is dropped. Flash addresses 0x8000 apart share a
    // slot and replace each other.
    Info &slot = cache_[(address >> 1) & (kCacheSize - 1)];
    if (slot.address != address || slot.size != size)
        slot = decode(address, size);
    return slot;
}
