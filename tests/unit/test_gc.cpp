// The collected heap: area layout, block accounting, reallocation, the root set (machine
// stack, registers, Python stack, interpreter state), marking through deep and wide graphs,
// no-scan blocks, finalisers, growth into extra areas and their return, gc.disable, and
// the MemoryError texts of the allocation layer.
#include "raised_by.h"
#include "gc_fixture.h"

#include <setjmp.h>

#include <algorithm>
#include <string>

#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objstr.h"
#include "host_port.h"
#include "supervisor/port.h"
#include "supervisor/shared/safe_mode.h"

using gc_test::hide;
using gc_test::reveal;
using gc_test::wipe_stack_below;

namespace {

// Unit of most sizes below. Several literal expectations, such as 17 bytes taking two blocks or
// 496 blocks making 7936 bytes, hold only while a block is 16 bytes.
constexpr size_t kBlock = BYTES_PER_BLOCK;

// Both helpers mask with a - 1, so a must be a power of two: align_down(0x2b, 16) is 0x20 and
// align_up(0x2b, 16) is 0x30. A value already aligned comes back unchanged.
uintptr_t align_down(uintptr_t x, uintptr_t a) { return x & ~(a - 1); }
uintptr_t align_up(uintptr_t x, uintptr_t a) { return (x + a - 1) & ~(a - 1); }

// The first area record is a member of the interpreter state, not of the port heap. It is
// therefore always the head of the list, and area_count() is at least 1 even after gc_deinit.
ox_state_mem_area_t &first_area() { return OX_STATE_MEM(area); }

size_t area_count() {
    size_t n = 0;
    for (ox_state_mem_area_t *a = &first_area(); a != nullptr; a = a->next) {
        n++;
    }
    return n;
}

// Searches pools only, with an exclusive end, so an address inside an area's tables gives null.
// The two bit readers below use the result unchecked and must be given a pointer into a pool.
ox_state_mem_area_t *area_holding(const void *p) {
    for (ox_state_mem_area_t *a = &first_area(); a != nullptr; a = a->next) {
        if ((const uint8_t *)p >= a->gc_pool_start && (const uint8_t *)p < a->gc_pool_end) {
            return a;
        }
    }
    return nullptr;
}

// The FTB and CTB bits of the block at p, read straight from the tables.
bool table_bit(const uint8_t *table, const ox_state_mem_area_t *a, const void *p) {
    // Blocks are numbered from the start of the pool, eight to a table byte with the lowest bit
    // first: block 10 is bit 2 of byte 1.
    size_t block = ((const uint8_t *)p - a->gc_pool_start) / kBlock;
    return (table[block / 8] >> (block % 8)) & 1;
}
bool has_finaliser_bit(const void *p) {
    ox_state_mem_area_t *a = area_holding(p);
    return table_bit(a->gc_finaliser_table_start, a, p);
}
bool has_scan_bit(const void *p) {
    ox_state_mem_area_t *a = area_holding(p);
    return table_bit(a->gc_collect_table_start, a, p);
}

// Not inlined: the revealed address must not be left in the test's own frame.
__attribute__((noinline)) bool alive(uintptr_t hidden) { return gc_nbytes(reveal(hidden)) != 0; }

// The growth rule's area size for b blocks, written out from its definition.
size_t grown_area_bytes(size_t b) {
    // For one block, b4 is 4 and each bit table takes 1 byte, so the sum is 1 + 2 + 64 + 68 = 135,
    // cut to 128. For 496 blocks it is 124 + 124 + 7936 + 68 = 8252, cut to 8240.
    size_t b4 = align_up(b, 4);
    size_t ceil_b4_over_8 = (b4 + 7) / 8;
    return ((b4 / 4 + 2 * ceil_b4_over_8 + 16 * b4 + 68) / 16) * 16;
}

// Allocates n one-block objects that nothing references; returns the hidden last one.
__attribute__((noinline)) uintptr_t make_garbage(size_t n) {
    // Each pass overwrites the only copy of the previous address. The last one leaves this frame
    // in hidden form, which gives the tests one sample object whose fate they can check.
    void *p = nullptr;
    for (size_t i = 0; i < n; i++) {
        p = gc_alloc(kBlock, 0);
    }
    return hide(p);
}

// A live chain of n one-block nodes, each pointing at the one made before; returns the head.
__attribute__((noinline)) void *make_chain(size_t n) {
    void *head = nullptr;
    for (size_t i = 0; i < n; i++) {
        // An allocation here may itself collect, and the part built so far then survives only
        // because head is still in this frame. On failure the whole chain is given up and null
        // returned, so a caller never mistakes a short chain for a full one.
        void **node = (void **)gc_alloc(kBlock, 0);
        if (node == nullptr) {
            return nullptr;
        }
        node[0] = head;
        head = node;
    }
    return head;
}

// Roots the tests set and clear: slots of the interpreter state's root section (the line
// editor's history, unused here). Objects that a test later drops are held only there and
// handled through hidden addresses, so no stale copy in the test's own frame outlives the drop.
void **test_root(size_t i) { return (void **)&OX_STATE_VM(readline_hist[i]); }

// The root slot holds the only plain copy that outlives this call. Clearing the slot is then
// enough to make the object garbage, while the hidden result can still be passed to alive() or
// area_index_of().
__attribute__((noinline)) uintptr_t alloc_rooted(size_t root, size_t bytes, unsigned flags = 0) {
    void *p = gc_alloc(bytes, flags);
    *test_root(root) = p;
    return hide(p);
}

// Fills the free blocks left in the first area with a live chain held by a test root.
__attribute__((noinline)) void fill_first_area_rooted(size_t root) {
    // info.free is in bytes, so dividing by the block size gives the exact node count. One-block
    // nodes also fill any holes, and stopping at the exact count avoids a collection or a growth
    // during the fill.
    gc_info_t info;
    gc_info(&info);
    *test_root(root) = make_chain(info.free / kBlock);
}

// The slot is rewritten because the object may have moved and its old address been freed.
// Comparing the hidden result with the earlier hidden address tells the test whether it did move.
__attribute__((noinline)) uintptr_t realloc_rooted(size_t root, size_t bytes) {
    void *p = m_realloc(*test_root(root), bytes);
    *test_root(root) = p;
    return hide(p);
}

// 0 for the first area, 1 for the next ..., or -1 when off the heap.
__attribute__((noinline)) int area_index_of(uintptr_t hidden) {
    // The plain address exists only inside this call, which is not inlined for that reason. Index
    // 1 is what the growth tests expect for the first extra area.
    int i = 0;
    for (ox_state_mem_area_t *a = &first_area(); a != nullptr; a = a->next, i++) {
        if ((uint8_t *)reveal(hidden) >= a->gc_pool_start && (uint8_t *)reveal(hidden) < a->gc_pool_end) {
            return i;
        }
    }
    return -1;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Layout

TEST_F(GcHeapTest, FirstAreaOfTheSupervisorHasTheStatedShape) {
    // 8192 bytes ending on a block boundary (the port heap itself only aligns to 8).
    uint8_t *block = (uint8_t *)port_malloc(kFirstAreaBytes + 8, false);
    ASSERT_NE(block, nullptr);
    // The request was 8 bytes larger than the area, so rounding up from an 8-byte boundary to a
    // 16-byte one, which skips at most 8 bytes, still leaves kFirstAreaBytes inside the block.
    uint8_t *start = (uint8_t *)align_up((uintptr_t)block, 16);
    // The fixture's heap is taken down before the same state record is made to describe the new
    // range.
    gc_deinit();
    gc_init(start, start + kFirstAreaBytes);
    ox_state_mem_area_t &a = first_area();
    // With 124 ATB bytes the tables and pool need 124 + 1 + 2 * 62 + 7936 = 8185 of the 8192
    // bytes. A 125th would need 125 + 1 + 2 * 63 + 8000 = 8252, so 7 bytes stay unused between the
    // tables and the pool.
    EXPECT_EQ(a.gc_alloc_table_byte_len, 124u);
    EXPECT_EQ(a.gc_alloc_table_byte_len * BLOCKS_PER_ATB, 496u);
    EXPECT_EQ(a.gc_pool_end - a.gc_pool_start, 7936);
    EXPECT_EQ(a.gc_pool_end, start + kFirstAreaBytes);
    EXPECT_EQ(a.gc_alloc_table_start, start);
    // ATB, gap byte, FTB, CTB: 249 table bytes.
    EXPECT_EQ(a.gc_finaliser_table_start, start + 124 + 1);
    // One bit for each of the 496 blocks makes 62 bytes per bit table.
    EXPECT_EQ(a.gc_collect_table_start, a.gc_finaliser_table_start + 62);
    EXPECT_EQ(a.gc_collect_table_start + 62 - start, 249);
    EXPECT_EQ(a.next, nullptr);
    gc_info_t info = Info();
    EXPECT_EQ(info.total, 7936u);
    EXPECT_EQ(info.free, 7936u);
    EXPECT_EQ(info.used, 0u);
    // max_free counts blocks, whereas total, free and used are in bytes.
    EXPECT_EQ(info.max_free, 496u);
    EXPECT_TRUE(gc_alloc_possible());
    // The heap goes before its memory: the tables lie inside block, so gc_deinit has to finish
    // before port_free. StartInstance then gives the fixture a running heap again.
    gc_deinit();
    port_free(block);
    StartInstance();
}

TEST_F(GcHeapTest, EveryAreaLengthGetsTheLargestFittingTables) {
    // Areas of every length ending on a block boundary; the tables must never reach into
    // the pool, and one more ATB byte must not have fitted.
    uint8_t *end = (uint8_t *)align_down((uintptr_t)heap_block + kFirstAreaBytes, 16);
    // One ATB byte needs 1 + 1 + 2 * 1 + 64 = 68 bytes, so even the shortest length tried has room
    // for a pool. The upper limit leaves 16 bytes for the rounding of end, which keeps start from
    // falling before heap_block.
    for (size_t len = 70; len <= kFirstAreaBytes - 16; len++) {
        uint8_t *start = end - len;
        gc_init(start, end);
        ox_state_mem_area_t &a = first_area();
        size_t atb = a.gc_alloc_table_byte_len;
        // Four blocks per ATB byte and eight per bit-table byte, rounded up: 3 ATB bytes describe
        // 12 blocks and need 2 bytes in each bit table.
        size_t bit_table = (atb * 4 + 7) / 8;
        ASSERT_EQ(a.gc_pool_end, end) << len;
        ASSERT_EQ((size_t)(a.gc_pool_end - a.gc_pool_start), 64 * atb) << len;
        ASSERT_EQ(a.gc_finaliser_table_start, start + atb + 1) << len;
        ASSERT_EQ(a.gc_collect_table_start, a.gc_finaliser_table_start + bit_table) << len;
        // Less than or equal, because the pool is placed from the end of the area and bytes that
        // make no further table entry are left in between.
        ASSERT_LE(a.gc_collect_table_start + bit_table, a.gc_pool_start) << len;
        size_t bigger = atb + 1;
        // The sum is the ATB, the gap byte, both bit tables and the pool for one more ATB byte. At
        // 132 bytes an area has a single ATB byte, since two would need 2 + 1 + 2 * 1 + 128 = 133.
        ASSERT_GT(bigger + 1 + 2 * ((bigger * 4 + 7) / 8) + 64 * bigger, len) << len;
    }
    // The loop left the state describing a shortened area, so the fixture's full range is set up
    // again before the test ends.
    gc_init(heap_block, heap_block + kFirstAreaBytes);
}

TEST_F(GcHeapTest, GrownAreaSizeHoldsTheBlocksItWasSizedFor) {
    // An extra area starts after its 36-byte record at whatever alignment the port heap gives.
    for (size_t b = 1; grown_area_bytes(b) + 32 <= kFirstAreaBytes; b++) {
        // Aligning heap_block up skips at most 15 bytes and the offset adds at most 12. The 32
        // bytes reserved by the loop condition cover both, so the simulated area stays inside
        // heap_block.
        for (uintptr_t misalign = 0; misalign < 16; misalign += 4) {
            uint8_t *block = (uint8_t *)align_up((uintptr_t)heap_block, 16) + misalign;
            // Mimics a grown area: the record takes the front of the block and the collected range
            // starts right behind it, while the size is still counted from the block's start.
            gc_init(block + sizeof(ox_state_mem_area_t), block + grown_area_bytes(b));
            // At least, not exactly: block counts are rounded up to a multiple of four, so a
            // request for 1 block is sized for 4.
            ASSERT_GE(first_area().gc_alloc_table_byte_len * 4, b) << b << " blocks, offset " << misalign;
        }
    }
    gc_init(heap_block, heap_block + kFirstAreaBytes);
}

// ---------------------------------------------------------------------------------------------
// Allocation and freeing

TEST_F(GcHeapTest, RequestsTakeWholeBlocks) {
    // 200 bytes are 12.5 blocks and take 13, so gc_nbytes reports 208 rather than the size asked
    // for.
    const struct {
        size_t bytes;
        size_t blocks;
    } cases[] = {{0, 0}, {1, 1}, {15, 1}, {16, 1}, {17, 2}, {32, 2}, {33, 3}, {200, 13}};
    for (const auto &c : cases) {
        void *p = m_malloc(c.bytes); // 0 bytes: null, and no MemoryError
        if (c.blocks == 0) {
            EXPECT_EQ(p, nullptr);
            continue;
        }
        ASSERT_NE(p, nullptr) << c.bytes;
        EXPECT_EQ((uintptr_t)p % kBlock, 0u);
        EXPECT_EQ(gc_nbytes(p), c.blocks * kBlock) << c.bytes;
        m_free(p);
    }
    EXPECT_EQ(Info().used, 0u);
}

TEST_F(GcHeapTest, BlocksComeZeroedWithTheirFlags) {
    // Leaves a run of non-zero bytes at the front of the pool. Without it the zero check below
    // could pass on memory that had never been written.
    uint8_t *dirty = (uint8_t *)gc_alloc(64, 0);
    memset(dirty, 0xa5, 64);
    gc_free(dirty);
    const struct {
        unsigned flags;
        bool finaliser, scanned;
    } cases[] = {
        {0, false, true},
        {GC_ALLOC_FLAG_HAS_FINALISER, true, true},
        {GC_ALLOC_FLAG_DO_NOT_COLLECT, false, false},
        {GC_ALLOC_FLAG_HAS_FINALISER | GC_ALLOC_FLAG_DO_NOT_COLLECT, true, false},
    };
    for (const auto &c : cases) {
        uint8_t *p = (uint8_t *)gc_alloc(64, c.flags);
        // The zero check means something only if the dirtied run really is handed out again, so
        // this is asserted before the bytes are looked at.
        ASSERT_EQ(p, dirty) << "first fit reuses the freed run";
        for (size_t i = 0; i < 64; i++) {
            ASSERT_EQ(p[i], 0) << i;
        }
        EXPECT_EQ(has_finaliser_bit(p), c.finaliser) << c.flags;
        EXPECT_EQ(has_scan_bit(p), c.scanned) << c.flags;
        // Dirties the run again for the next row, whose flags may take another path through the
        // allocator.
        memset(p, 0xa5, 64);
        gc_free(p);
        // The bit must go when the block is freed, as it would otherwise describe whatever is
        // placed there next.
        EXPECT_FALSE(has_finaliser_bit(p));
    }
}

TEST_F(GcHeapTest, FreeLetsTheLowestFreeBlockBeReusedFirst) {
    void *p[6];
    for (auto &q : p) {
        q = gc_alloc(kBlock, 0);
    }
    for (size_t i = 1; i < 6; i++) {
        EXPECT_EQ((uint8_t *)p[i], (uint8_t *)p[i - 1] + kBlock) << "one-block objects pack from the front";
    }
    // The higher hole is opened first, yet the lower one must be filled first. Once both are
    // filled, the third allocation goes behind p[5].
    gc_free(p[4]);
    gc_free(p[1]);
    EXPECT_EQ(gc_alloc(kBlock, 0), p[1]);
    EXPECT_EQ(gc_alloc(kBlock, 0), p[4]);
    EXPECT_EQ(gc_alloc(kBlock, 0), (uint8_t *)p[5] + kBlock);
}

TEST_F(GcHeapTest, ShrinkFreesTheSurplusForTheNextAllocation) {
    uint8_t *p = (uint8_t *)gc_alloc(5 * kBlock, 0);
    // The last argument says whether the object may move. Shrinking needs no move, so it works
    // with false and gives back blocks 2 to 4, the first of which the next allocation takes.
    EXPECT_EQ(gc_realloc(p, 2 * kBlock, false), p);
    EXPECT_EQ(gc_nbytes(p), 2 * kBlock);
    EXPECT_EQ(gc_alloc(kBlock, 0), p + 2 * kBlock);
    // A new size of 0 acts as a free: the result is null, and gc_nbytes answers 0 for the old
    // address.
    EXPECT_EQ(gc_realloc(p, 0, true), nullptr);
    EXPECT_EQ(gc_nbytes(p), 0u);
}

TEST_F(GcHeapTest, ReallocGrowsInPlaceWhenTheNextBlocksAreFree) {
    // Five dirty blocks are freed so that the growth below runs into old data. Bytes 32 to 79 read
    // as zero only if the reallocation clears the blocks it adds.
    uint8_t *dirty = (uint8_t *)gc_alloc(5 * kBlock, 0);
    memset(dirty, 0xa5, 5 * kBlock);
    gc_free(dirty);
    uint8_t *p = (uint8_t *)gc_alloc(2 * kBlock, 0);
    ASSERT_EQ(p, dirty);
    memset(p, 0x11, 2 * kBlock);
    uint8_t *q = (uint8_t *)gc_realloc(p, 5 * kBlock, false);
    EXPECT_EQ(q, p);
    EXPECT_EQ(gc_nbytes(p), 5 * kBlock);
    for (size_t i = 0; i < 5 * kBlock; i++) {
        ASSERT_EQ(p[i], i < 2 * kBlock ? 0x11 : 0) << i;
    }
    // 77 bytes still need five blocks, so the object neither moves nor changes its reported size.
    EXPECT_EQ(gc_realloc(p, 5 * kBlock - 3, false), p) << "same block count";
}

TEST_F(GcHeapTest, ReallocMovesWholeBlocksAndKeepsTheFlags) {
    const unsigned flag_cases[] = {0, GC_ALLOC_FLAG_HAS_FINALISER, GC_ALLOC_FLAG_DO_NOT_COLLECT,
                                   GC_ALLOC_FLAG_HAS_FINALISER | GC_ALLOC_FLAG_DO_NOT_COLLECT};
    for (unsigned flags : flag_cases) {
        uint8_t *p = (uint8_t *)gc_alloc(20, flags); // two blocks, 12 bytes past the request
        // Occupies the block right behind p, which rules out growth in place and leaves moving as
        // the only way to get a third block.
        void *neighbour = gc_alloc(kBlock, 0);
        ASSERT_EQ((uint8_t *)neighbour, p + 2 * kBlock);
        for (size_t i = 0; i < 2 * kBlock; i++) {
            // The 32 bytes hold 1 to 32, all different and none zero, so a copied byte cannot be
            // confused with a cleared one or with its neighbour.
            p[i] = (uint8_t)(i + 1);
        }
        // A refused move has to be harmless: the caller gets null and still owns the old two
        // blocks with their contents.
        EXPECT_EQ(gc_realloc(p, 3 * kBlock, false), nullptr) << "moving not allowed";
        EXPECT_EQ(gc_nbytes(p), 2 * kBlock);
        EXPECT_EQ(p[31], 32) << "the old block stays valid";

        uint8_t *q = (uint8_t *)gc_realloc(p, 3 * kBlock, true);
        ASSERT_NE(q, nullptr);
        EXPECT_NE(q, p);
        EXPECT_EQ(gc_nbytes(p), 0u) << "the old allocation is freed";
        EXPECT_EQ(gc_nbytes(q), 3 * kBlock);
        for (size_t i = 0; i < 2 * kBlock; i++) {
            // The request was for 20 bytes, but the copy goes by blocks, so bytes 20 to 31 arrive
            // as well.
            ASSERT_EQ(q[i], (uint8_t)(i + 1)) << "whole blocks are copied, byte " << i;
        }
        for (size_t i = 2 * kBlock; i < 3 * kBlock; i++) {
            ASSERT_EQ(q[i], 0) << i;
        }
        // The flags live in the area's tables, not in the object, so copying the bytes alone would
        // lose them. Both bits are read at the new head.
        EXPECT_EQ(has_finaliser_bit(q), (flags & GC_ALLOC_FLAG_HAS_FINALISER) != 0) << flags;
        EXPECT_EQ(has_scan_bit(q), (flags & GC_ALLOC_FLAG_DO_NOT_COLLECT) == 0) << flags;
        // Frees everything so that the next flag case starts from the front again. A leftover
        // block could separate p from its neighbour and fail the adjacency assertion.
        gc_free(q);
        gc_free(neighbour);
    }
}

TEST_F(GcHeapTest, ReallocOfNullAllocatesAScannedBlock) {
    // With no old block there is nothing to move, so the allocation succeeds even though moving is
    // not allowed. 40 bytes round up to three blocks.
    void *p = gc_realloc(nullptr, 40, false);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(gc_nbytes(p), 3 * kBlock);
    EXPECT_TRUE(has_scan_bit(p));
    EXPECT_FALSE(has_finaliser_bit(p));
}

// Each EXPECT_DEATH statement runs in a child process, so the aborted calls leave this process's
// heap alone. The last line can therefore still expect p to own its three blocks.
TEST_F(GcHeapTest, FreeingAnythingButAHeadIsAnAssertionFailure) {
    uint8_t *p = (uint8_t *)gc_alloc(3 * kBlock, 0);
    EXPECT_DEATH(gc_free(p + 4), "");          // not a block address
    EXPECT_DEATH(gc_free(p + kBlock), "");     // a tail
    EXPECT_DEATH(gc_free(p + 3 * kBlock), ""); // a free block
    EXPECT_DEATH(gc_realloc(p + kBlock, 8 * kBlock, true), "");
    int off_heap;
    EXPECT_DEATH(gc_free(&off_heap), "");
    gc_free(nullptr); // ignored
    EXPECT_EQ(gc_nbytes(p), 3 * kBlock);
}

TEST_F(GcHeapTest, InfoCountsBlocksAndRuns) {
    size_t area_blocks = Info().total / kBlock;
    // The volatile locals force the addresses into stack memory, where a collection started by a
    // later allocation can find them.
    void *volatile one_a = gc_alloc(kBlock, 0);
    void *volatile one_b = gc_alloc(kBlock, 0);
    void *volatile one_c = gc_alloc(1, 0);
    void *volatile two_a = gc_alloc(2 * kBlock, 0);
    void *volatile two_b = gc_alloc(17, 0);
    void *volatile five = gc_alloc(5 * kBlock, 0);
    // Opens a one-block hole in the middle, so free blocks and the longest free run give different
    // answers.
    gc_free(one_b);
    gc_info_t info = Info();
    // After the free there remain one_a and one_c with one block each, two_a and two_b with two
    // each, and five: 11 blocks in all.
    const size_t used_blocks = 2 * 1 + 2 * 2 + 5;
    EXPECT_EQ(info.used, used_blocks * kBlock);
    EXPECT_EQ(info.free, (area_blocks - used_blocks) * kBlock);
    // Allocations reached 12 blocks into the pool, counting the hole. The run behind them is the
    // longest, and the single free block at one_b adds nothing to it.
    EXPECT_EQ(info.max_free, area_blocks - (3 + 4 + 5)) << "the run after the last allocation";
    EXPECT_EQ(info.num_1block, 2u);
    EXPECT_EQ(info.num_2block, 2u);
    EXPECT_EQ(info.max_block, 5u);
    // max_new_split reports what the port heap could still give in one piece, not anything inside
    // the existing areas.
    EXPECT_EQ(info.max_new_split, port_heap_get_largest_free_size());
    (void)one_a, (void)one_c, (void)two_a, (void)two_b, (void)five;
}

// ---------------------------------------------------------------------------------------------
// Roots and marking

namespace {

// The plain address existed only in this call's frame. The hidden one is no block address, so a
// test may keep it on its stack without keeping the object alive.
__attribute__((noinline)) uintptr_t make_hidden(size_t bytes, unsigned flags = 0) {
    return hide(gc_alloc(bytes, flags));
}

// Stores a fresh object's address in *slot (and nowhere else that the scan could see).
__attribute__((noinline)) uintptr_t store_new_object(void **slot) {
    // The slot decides the outcome: the object survives a collection only if that slot is scanned.
    void *p = gc_alloc(kBlock, 0);
    *slot = p;
    return hide(p);
}

} // namespace

#if defined(__i386__)
// Runs a collection with the caller's callee-saved registers set aside in `save` (outside
// every root) and cleared, except esi, which holds the revealed `hidden_esi`; 16 KiB of dead
// stack below are zeroed first. Neither the test's registers nor stale frames of earlier
// calls may keep dropped objects alive.
extern "C" void gc_test_collect_with_esi(uintptr_t hidden_esi, uintptr_t *save);
// Four words of save take ebx, esi, edi and ebp. rep stosl then clears 4096 words, 16384 bytes,
// ending just below esp. xorl $1 reveals the address in esi only after that. The return address
// plus 12 bytes keep the stack 16-byte aligned at the call. eax does not survive the call, so save
// is loaded again from the stack. The called symbol is the C++ name of gc_collect() without
// parameters, and must follow any change of its signature.
asm(R"(
    .text
    .globl gc_test_collect_with_esi
    .type gc_test_collect_with_esi, @function
gc_test_collect_with_esi:
    movl 8(%esp), %eax
    movl %ebx, 0(%eax)
    movl %esi, 4(%eax)
    movl %edi, 8(%eax)
    movl %ebp, 12(%eax)
    leal -16384(%esp), %edi
    movl $4096, %ecx
    xorl %eax, %eax
    cld
    rep stosl
    movl 4(%esp), %esi
    xorl $1, %esi
    xorl %ebx, %ebx
    xorl %edi, %edi
    xorl %ebp, %ebp
    subl $12, %esp
    call _Z10gc_collectv
    addl $12, %esp
    movl 8(%esp), %eax
    movl 0(%eax), %ebx
    movl 4(%eax), %esi
    movl 8(%eax), %edi
    movl 12(%eax), %ebp
    ret
    .size gc_test_collect_with_esi, .-gc_test_collect_with_esi
)");

namespace {
// In order ebx, esi, edi, ebp. Static storage rather than a local array, because saved registers
// on the machine stack would be scanned and could keep a dropped object.
uintptr_t saved_callee_regs[4];
// hide(nullptr) is revealed to 0, so esi holds no object either during the collection.
void collect_now() { gc_test_collect_with_esi(hide(nullptr), saved_callee_regs); }
} // namespace
#else
namespace {
__attribute__((noinline)) void collect_now() {
    // Here only dead stack is cleared. The registers keep whatever the test left in them, so the
    // tests depend on hidden addresses and helpers that are not inlined.
    wipe_stack_below();
    gc_collect();
}
} // namespace
#endif

TEST_F(GcHeapTest, SweepFreesAllBlocksOfAnObjectGrownPastTheLastUsedBlock) {
    uintptr_t before = alloc_rooted(0, kBlock); // the highest block in use
    // The object grows from one block to six without a new allocation. A sweep bounded by the
    // highest block known before the growth would stop early and leave the five added tails in
    // use, which the two counts below would show.
    uintptr_t after = realloc_rooted(0, 6 * kBlock);
    ASSERT_EQ(after, before) << "grown in place";
    *test_root(0) = nullptr;
    collect_now();
    EXPECT_EQ(Info().used, 0u);
    // Also requires the freed blocks to join into a single run over the whole area.
    EXPECT_EQ(Info().max_free, Info().total / kBlock);
}

TEST_F(GcHeapTest, UnreachableObjectsAreFreed) {
    uintptr_t objs[8];
    for (auto &h : objs) {
        h = make_hidden(3 * kBlock);
    }
    collect_now();
    for (uintptr_t h : objs) {
        EXPECT_FALSE(alive(h));
    }
    EXPECT_EQ(Info().used, 0u);
}

TEST_F(GcHeapTest, MachineStackLocalKeepsItsObject) {
    // volatile makes the compiler keep the pointer in stack memory, where the scan can see it. The
    // second object has the same size but is known only by a hidden address, so the stack slot is
    // the only difference between them.
    void *volatile local = gc_alloc(2 * kBlock, 0);
    uintptr_t garbage = make_hidden(2 * kBlock);
    collect_now();
    EXPECT_EQ(gc_nbytes(local), 2 * kBlock);
    EXPECT_FALSE(alive(garbage));
}

namespace {
// A three-block object referenced only by words into its head block and at its tails.
__attribute__((noinline)) uintptr_t make_with_interior_refs(uint8_t *volatile *refs) {
    uint8_t *p = (uint8_t *)gc_alloc(3 * kBlock, 0);
    // The three words are p + 4, p + 16 and p + 40: inside the head block, exactly at the first
    // tail, and inside the second tail. Only the middle one is block-aligned.
    refs[0] = p + 4;
    refs[1] = p + kBlock;
    refs[2] = p + 2 * kBlock + 8;
    return hide(p);
}
} // namespace

TEST_F(GcHeapTest, OnlyAPointerToTheFirstByteKeepsAnObject) {
    // The array lies in the scanned part of the stack, so the collector does meet these words and
    // has to reject each of them.
    uint8_t *volatile refs[3];
    uintptr_t h = make_with_interior_refs(refs);
    collect_now();
    EXPECT_FALSE(alive(h));
}

#if defined(__i386__)
TEST_F(GcHeapTest, CalleeSavedRegisterKeepsItsObject) {
    // esi holds the only copy of the address during the collection.
    uintptr_t in_register = make_hidden(kBlock);
    // The argument on the stack is still hidden and esi receives the plain address inside the
    // assembly, so survival here can come only from the saved register.
    gc_test_collect_with_esi(in_register, saved_callee_regs);
    EXPECT_TRUE(alive(in_register));
    // The same object dies once esi is cleared, which shows that nothing else was holding it in
    // the first collection.
    collect_now();
    EXPECT_FALSE(alive(in_register));
}
#else
TEST_F(GcHeapTest, CalleeSavedRegisterKeepsItsObject) {
    uintptr_t garbage = make_hidden(kBlock);
    collect_now(); // at least the register path runs
    EXPECT_FALSE(alive(garbage));
}
#endif

TEST_F(GcHeapTest, UsedPartOfThePythonStackIsARoot) {
    // Static on purpose: as a local array it would be part of the machine stack, and all four
    // objects would be found there whatever pystack_cur says.
    alignas(OXBEL_PYSTACK_ALIGN) static uint8_t pystack[256];
    memset(pystack, 0, sizeof(pystack));
    OX_STATE_THREAD(pystack_start) = pystack;
    OX_STATE_THREAD(pystack_end) = pystack + sizeof(pystack);
    // The used part runs from the start up to, but not including, this address. With 4-byte
    // pointers that is words 0 to 15, so word 16, at pystack_cur itself, must already be ignored.
    OX_STATE_THREAD(pystack_cur) = pystack + 64;
    void **words = (void **)pystack;
    uintptr_t first_word = store_new_object(&words[0]);
    uintptr_t last_used_word = store_new_object(&words[64 / sizeof(void *) - 1]);
    uintptr_t just_past_cur = store_new_object(&words[64 / sizeof(void *)]);
    uintptr_t near_end = store_new_object(&words[256 / sizeof(void *) - 1]);
    collect_now();
    EXPECT_TRUE(alive(first_word));
    EXPECT_TRUE(alive(last_used_word));
    EXPECT_FALSE(alive(just_past_cur));
    EXPECT_FALSE(alive(near_end));
}

TEST_F(GcHeapTest, InterpreterStateRootsAreScannedExactly) {
    // The rows with root = false are fields of the same state that hold addresses but are not
    // scanned. They catch a root range that reaches too far, as the others catch one that is too
    // short.
    const struct {
        const char *name;
        void **slot;
        bool root;
    } cases[] = {
        {"dict_locals", (void **)&OX_STATE_THREAD(dict_locals), true},
        {"stop_iteration_arg", (void **)&OX_STATE_THREAD(stop_iteration_arg), true},
        {"dict_main", (void **)&OX_STATE_VM(dict_main), true},
        {"readline_hist[7]", (void **)&OX_STATE_VM(readline_hist[7]), true},
        {"vfs_mount_table", (void **)&OX_STATE_VM(vfs_mount_table), true},
        {"qstr_last_chunk", (void **)&OX_STATE_VM(qstr_last_chunk), true},
        {"qstr_last_used", (void **)&OX_STATE_VM(qstr_last_used), true},
        {"stack_limit", (void **)&OX_STATE_THREAD(stack_limit), false},
        {"pystack_end", (void **)&OX_STATE_THREAD(pystack_end), false},
    };
    for (const auto &c : cases) {
        // The slot's own value is set aside and put back before the second collection, which then
        // removes the test object so that every row starts alike.
        void *original = *c.slot;
        uintptr_t h = store_new_object(c.slot);
        collect_now();
        EXPECT_EQ(alive(h), c.root) << c.name;
        *c.slot = original;
        collect_now();
    }
}

TEST_F(GcHeapTest, LongChainSurvivesWhole) {
    const size_t n = 300;
    void *volatile head = make_chain(n);
    ASSERT_NE(head, nullptr);
    collect_now();
    size_t count = 0;
    // Walks from the newest node to the first one made, whose link is null. A node freed by
    // mistake would show up as a size of 0.
    for (void **node = (void **)head; node != nullptr; node = (void **)node[0]) {
        ASSERT_EQ(gc_nbytes(node), kBlock) << "node " << count;
        count++;
    }
    EXPECT_EQ(count, n);
    // The used count must match exactly, so nothing beyond the chain was retained.
    EXPECT_EQ(Info().used, n * kBlock);
}

namespace {
// A root array of n children, each holding one grandchild: more children than the mark
// stack holds, so the grandchildren of the overflowed ones are only reached by the rescan.
__attribute__((noinline)) void **make_wide_tree(size_t n, uintptr_t *grandchildren) {
    void **root = (void **)gc_alloc(n * sizeof(void *), 0);
    for (size_t i = 0; i < n; i++) {
        void **child = (void **)gc_alloc(kBlock, 0);
        // The grandchild's address is stored only in its child. The test gets the hidden form, so
        // its own array cannot keep the grandchild alive.
        child[0] = gc_alloc(kBlock, 0);
        grandchildren[i] = hide(child[0]);
        root[i] = child;
    }
    return root;
}
} // namespace

TEST_F(GcHeapTest, MarkStackOverflowIsRescanned) {
    // 40 more children than the mark stack has entries. They cannot all be waiting on it at once,
    // which forces the overflow path.
    const size_t n = OXBEL_ALLOC_GC_STACK_SIZE + 40;
    uintptr_t grandchildren[n];
    void **volatile root = make_wide_tree(n, grandchildren);
    // One unreachable object checks that the rescan does not simply mark everything.
    uintptr_t garbage = make_hidden(kBlock);
    collect_now();
    for (size_t i = 0; i < n; i++) {
        EXPECT_TRUE(alive(hide(root[i]))) << "child " << i;
        EXPECT_TRUE(alive(grandchildren[i])) << "grandchild " << i;
    }
    EXPECT_FALSE(alive(garbage));
}

TEST_F(GcHeapTest, NoScanBlocksAreNotLookedInto) {
    const struct {
        unsigned flags;
        bool target_survives;
    } cases[] = {{0, true}, {GC_ALLOC_FLAG_DO_NOT_COLLECT, false}};
    for (const auto &c : cases) {
        void **volatile holder = (void **)gc_alloc(2 * kBlock, c.flags);
        // With 4-byte pointers word 5 is at byte 20, in the holder's second block. The scanned
        // case therefore also shows that tails are searched, not only the head.
        uintptr_t target = store_new_object(&holder[5]);
        collect_now();
        EXPECT_EQ(gc_nbytes(holder), 2 * kBlock);
        EXPECT_EQ(alive(target), c.target_survives) << c.flags;
        // Drops the holder and collects, so the next row does not inherit its objects.
        holder = nullptr;
        collect_now();
    }
}

TEST_F(GcHeapTest, CollectPtrMarksFromOnePointer) {
    // The hook that port and background-callback roots use.
    void **volatile holder = (void **)gc_alloc(kBlock, 0);
    uintptr_t target = store_new_object(&holder[0]);
    // The holder's address is hidden and the local cleared before the wipe. After that the pointer
    // passed to gc_collect_ptr is meant to be the only way to the holder.
    uintptr_t hidden_holder = hide(holder);
    holder = nullptr;
    wipe_stack_below();
    // Marks count only between start and end: gc_collect_end frees what has not been marked by
    // then, so the extra root has to be handed over first.
    gc_collect_start();
    gc_collect_ptr(reveal(hidden_holder));
    gc_collect_end();
    EXPECT_TRUE(alive(hidden_holder));
    EXPECT_TRUE(alive(target));
}

TEST_F(GcHeapTest, AllocationDuringACollectionAnswersNull) {
    // gc_collect_start leaves the heap locked until gc_collect_end. Both allocation calls answer
    // null in between instead of raising or growing the heap.
    gc_collect_start();
    EXPECT_TRUE(gc_is_locked());
    EXPECT_EQ(gc_alloc(kBlock, 0), nullptr);
    EXPECT_EQ(m_malloc_maybe(kBlock), nullptr);
    gc_collect_end();
    EXPECT_FALSE(gc_is_locked());
    EXPECT_NE(gc_alloc(kBlock, 0), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Growth

TEST_F(GcHeapTest, FullHeapGrowsByTheHeapsSizeAndReturnsTheEmptyArea) {
    size_t port_free_before = port_heap_get_largest_free_size();
    // Every block of the first area now belongs to a live chain, so a collection can gain nothing
    // and the next allocation has to grow the heap.
    fill_first_area_rooted(0);
    ASSERT_EQ(Info().free, 0u);
    ASSERT_EQ(area_count(), 1u);
    // Taken just before the growth, since the size of the new area is capped by what the port heap
    // can give at that moment.
    size_t avail = port_heap_get_largest_free_size();

    uintptr_t extra = alloc_rooted(1, kBlock);
    ASSERT_EQ(area_count(), 2u);
    EXPECT_EQ(area_index_of(extra), 1);
    ox_state_mem_area_t *grown = first_area().next;
    size_t first_blocks = first_area().gc_alloc_table_byte_len * 4;
    // The new area is sized for as many blocks as the first area has, or for the request if that
    // is more, and cut to the port heap's largest block. For 496 blocks against a request of 1
    // this compares 8240 with 128 bytes.
    size_t expected = std::min(avail, std::max(grown_area_bytes(first_blocks), grown_area_bytes(1)));
    // The area record sits at the very start of the port block, so the pool's end can be worked
    // out from the record's own address. Rounding down drops a partial last block.
    EXPECT_EQ((uintptr_t)grown->gc_pool_end, align_down((uintptr_t)grown + expected, 16));
    EXPECT_GE(grown->gc_alloc_table_byte_len * 4, first_blocks) << "the heap about doubles";
    EXPECT_LT(port_heap_get_largest_free_size(), avail);

    // Still referenced: the extra area stays through a collection.
    collect_now();
    EXPECT_EQ(area_count(), 2u);
    EXPECT_TRUE(alive(extra));

    *test_root(1) = nullptr;
    collect_now();
    EXPECT_EQ(area_count(), 1u) << "an empty extra area goes back at the sweep";
    // The same largest size as before the growth shows that the area really went back to the port
    // heap and was not merely unlinked.
    EXPECT_EQ(port_heap_get_largest_free_size(), avail);
    *test_root(0) = nullptr;
    collect_now();
    EXPECT_EQ(Info().used, 0u);
    EXPECT_EQ(port_heap_get_largest_free_size(), port_free_before);
}

TEST_F(GcHeapTest, GrowthTakesNoMoreThanThePortHeapsLargestBlock) {
    // Leave the port heap with less than a doubling but enough for the request.
    size_t largest = port_heap_get_largest_free_size();
    const size_t leave = 3000;
    ASSERT_GT(largest, leave + 1024);
    void *filler = port_malloc(largest - leave, false);
    ASSERT_NE(filler, nullptr);
    size_t avail = port_heap_get_largest_free_size();
    // Preconditions of the case: the remaining space must be too small to double the heap, yet
    // large enough for an area holding one block. Outside that window another sizing rule would
    // decide.
    ASSERT_LT(avail, grown_area_bytes(first_area().gc_alloc_table_byte_len * 4));
    ASSERT_GE(avail, grown_area_bytes(1));

    fill_first_area_rooted(0);
    uintptr_t extra = alloc_rooted(1, kBlock);
    ASSERT_EQ(area_index_of(extra), 1);
    ox_state_mem_area_t *grown = first_area().next;
    // The cap applies, so the new area takes the whole of the largest port block and only the
    // alignment of its end is lost.
    EXPECT_EQ((uintptr_t)grown->gc_pool_end, align_down((uintptr_t)grown + avail, 16));

    // A request larger than anything the port heap has fails without growing.
    EXPECT_EQ(gc_alloc(avail * 2, 0), nullptr);
    EXPECT_EQ(area_count(), 2u);

    *test_root(0) = nullptr;
    *test_root(1) = nullptr;
    // Both roots are cleared first, so the extra area is empty and goes back before the filler is
    // freed.
    collect_now();
    EXPECT_EQ(area_count(), 1u);
    port_free(filler);
}

TEST_F(GcHeapTest, GrowthForALargeRequestTakesWhatTheRequestNeeds) {
    // More blocks than the whole heap so far: the new area is sized by the request.
    size_t heap_blocks = Info().total / kBlock;
    // One and a half times the heap. With 496 blocks the request is 744, and grown_area_bytes(744)
    // is 12336 against 8240 for doubling, so the request decides the size.
    size_t request_blocks = heap_blocks + heap_blocks / 2;
    size_t avail = port_heap_get_largest_free_size();
    ASSERT_GE(avail, grown_area_bytes(request_blocks));
    uintptr_t big = alloc_rooted(0, request_blocks * kBlock);
    ASSERT_EQ(area_index_of(big), 1);
    ox_state_mem_area_t *grown = first_area().next;
    EXPECT_EQ((uintptr_t)grown->gc_pool_end, align_down((uintptr_t)grown + grown_area_bytes(request_blocks), 16));
    // The request is served as one run. It could not have been split, because an object lies
    // within a single area.
    EXPECT_EQ(gc_nbytes(reveal(big)), request_blocks * kBlock);
    *test_root(0) = nullptr;
    collect_now();
    EXPECT_EQ(area_count(), 1u);
}

TEST_F(GcHeapTest, DeinitReturnsExtraAreas) {
    size_t port_free_before = port_heap_get_largest_free_size();
    fill_first_area_rooted(0);
    alloc_rooted(1, kBlock);
    ASSERT_EQ(area_count(), 2u);
    // The extra area is still holding a live object here. Shutting down returns it all the same,
    // unlike the sweep, which returns only empty areas.
    gc_deinit();
    EXPECT_FALSE(gc_alloc_possible());
    EXPECT_EQ(port_heap_get_largest_free_size(), port_free_before);
    StartInstance();
}

TEST_F(GcHeapTest, DisabledCollectionGrowsInsteadOfCollecting) {
    const struct {
        uint16_t auto_collect;
        size_t areas_after;
        bool garbage_survives;
    } cases[] = {{1, 1, false}, {0, 2, true}};
    for (const auto &c : cases) {
        if (OXBEL_GC_STRESS && c.auto_collect) {
            continue; // every allocation collects: garbage cannot fill the heap
        }
        // The same full heap is resolved in two ways. With automatic collection on, the garbage is
        // freed and one area is enough; with it off, the garbage stays and a second area is added.
        OX_STATE_MEM(gc_auto_collect_enabled) = c.auto_collect;
        // Takes every free block without keeping a reference, so the next allocation cannot be
        // served without collecting or growing.
        uintptr_t garbage = make_garbage(Info().free / kBlock);
        ASSERT_EQ(Info().free, 0u);
        wipe_stack_below(); // the collection inside the next allocation scans this depth
        uintptr_t p = alloc_rooted(0, kBlock);
        EXPECT_TRUE(alive(p));
        EXPECT_EQ(area_count(), c.areas_after) << c.auto_collect;
        EXPECT_EQ(alive(garbage), c.garbage_survives) << c.auto_collect;
        if (c.auto_collect == 0) {
            // Too big for any area and for the port heap: null, and still nothing collected.
            EXPECT_EQ(gc_alloc(port_heap_get_largest_free_size() + 64 * kBlock, 0), nullptr);
            EXPECT_TRUE(alive(garbage));
            EXPECT_EQ(area_count(), 2u);
        }
        *test_root(0) = nullptr;
        // Switched on again before the next steps, so the setting does not leak out of this row.
        OX_STATE_MEM(gc_auto_collect_enabled) = 1;
        collect_now();
        EXPECT_EQ(area_count(), 1u);
        EXPECT_EQ(Info().used, 0u);
    }
}

// ---------------------------------------------------------------------------------------------
// Finalisers and the allocation layer's errors

namespace {

// The underlying type is word-sized so that a mode fits the mode field of fin_obj_t unchanged.
enum fin_mode_t : uintptr_t {
    FIN_PLAIN,
    FIN_TRIES_ALLOC,   // m_malloc_maybe must answer null
    FIN_CATCHES_ALLOC, // m_malloc must raise MemoryError
    FIN_RAISES,        // lets that MemoryError escape into the collector's protected call
};

// base comes first, which lets the same pointer serve as an object and as a fin_obj_t. The other
// two words hold small integers, so the scan never takes them for references.
struct fin_obj_t {
    ox_obj_base_t base;
    uintptr_t id;
    uintptr_t mode;
};

// Ids index fin_log.calls without a range check, so every id must stay below this.
constexpr size_t kMaxFin = 16;

// The log is outside the collected heap because it has to outlive the objects it counts.
struct fin_log_t {
    int calls[kMaxFin];
    int calls_unlocked;
    int alloc_not_null;
    int caught_memory_error;
} fin_log;

ox_obj_t fin_del_call(ox_obj_t, size_t n_args, size_t, const ox_obj_t *args) {
    EXPECT_EQ(n_args, 1u);
    fin_obj_t *self = (fin_obj_t *)OX_OBJ_TO_PTR(args[0]);
    // Counted before the mode is acted on, so a finaliser that raises is still recorded as called.
    fin_log.calls[self->id]++;
    fin_log.calls_unlocked += !gc_is_locked();
    switch (self->mode) {
        case FIN_TRIES_ALLOC:
            fin_log.alloc_not_null += m_malloc_maybe(kBlock) != nullptr;
            break;
        case FIN_CATCHES_ALLOC: {
            nlr_buf_t nlr;
            // nlr_push returns 0 on the first pass and non-zero when a raise jumps back here.
            // nlr_pop belongs only to the path without a raise. If m_malloc returned normally, the
            // counter would stay 0 and the test would notice.
            if (nlr_push(&nlr) == 0) {
                m_malloc(kBlock);
                nlr_pop();
            } else {
                fin_log.caught_memory_error += ox_obj_get_type(nlr.ret_val) == &ox_type_MemoryError;
            }
            break;
        }
        case FIN_RAISES:
            // There is no handler in this function, so the exception leaves it and must be stopped
            // by the code that called the finaliser.
            m_malloc(kBlock);
            break;
    }
    return ox_const_none;
}

// The function object and its type are constants, so looking up and calling __del__ takes no
// memory from the locked heap.
constexpr ox_obj_type_with_slots_t<1> fin_del_type = ox_type_define(OX_QSTR___del__, 0, OX_SLOT(call, fin_del_call));
constexpr ox_obj_base_t fin_del_fun = {&fin_del_type};

void fin_attr(ox_obj_t self, qstr attr, ox_obj_t *dest) {
    // A null dest[0] marks a load. Filling both entries returns the function together with self,
    // which is why fin_del_call finds the object in args[0]. For other names dest is left as it
    // was, meaning no such attribute.
    if (attr == OX_QSTR___del__ && dest[0] == OX_OBJ_NULL) {
        dest[0] = OX_OBJ_FROM_PTR(&fin_del_fun);
        dest[1] = self;
    }
}

constexpr ox_obj_type_with_slots_t<1> fin_type = ox_type_define(OX_QSTR_object, 0, OX_SLOT(attr, fin_attr));

fin_obj_t *new_fin(uintptr_t id, uintptr_t mode) {
    // M_MALLOC_RAISE_ERROR means that a failure leaves by an exception, so the result can be used
    // without a null check.
    fin_obj_t *o = (fin_obj_t *)m_malloc_helper(sizeof(fin_obj_t),
                                                M_MALLOC_RAISE_ERROR | M_MALLOC_COLLECT | M_MALLOC_WITH_FINALISER);
    EXPECT_EQ(o->base.type, nullptr) << "the type word stays 0 until the constructor sets it";
    o->base.type = &fin_type;
    o->id = id;
    o->mode = mode;
    return o;
}

__attribute__((noinline)) uintptr_t make_dead_fin(uintptr_t id, uintptr_t mode) { return hide(new_fin(id, mode)); }

__attribute__((noinline)) uintptr_t make_rooted_fin(size_t root, uintptr_t id, uintptr_t mode) {
    fin_obj_t *o = new_fin(id, mode);
    *test_root(root) = o;
    return hide(o);
}

__attribute__((noinline)) bool finaliser_bit(uintptr_t hidden) { return has_finaliser_bit(reveal(hidden)); }

// A finaliser block whose constructor never ran (type word still 0).
__attribute__((noinline)) uintptr_t make_dead_untyped_fin() {
    // No M_MALLOC_RAISE_ERROR here, and the type word is left at 0. The sweep then has no type to
    // look up __del__ in and must still free the block.
    return hide(m_malloc_helper(sizeof(fin_obj_t), M_MALLOC_COLLECT | M_MALLOC_WITH_FINALISER));
}

class GcFinaliserTest : public GcRuntimeTest {
protected:
    void SetUp() override {
        // fin_log is shared by all tests of this fixture, so counts from an earlier test have to
        // go before the new instance starts.
        memset(&fin_log, 0, sizeof(fin_log));
        GcRuntimeTest::SetUp();
    }
};

} // namespace

TEST_F(GcFinaliserTest, DeadObjectsAreFinalisedExactlyOnce) {
    uintptr_t dead[4];
    for (uintptr_t i = 0; i < 4; i++) {
        dead[i] = make_dead_fin(i, FIN_PLAIN);
    }
    // Carries the finaliser bit like the others, but its block must be freed without any call.
    uintptr_t untyped = make_dead_untyped_fin();
    uintptr_t live = make_rooted_fin(0, 5, FIN_PLAIN);
    collect_now();
    for (uintptr_t i = 0; i < 4; i++) {
        EXPECT_EQ(fin_log.calls[i], 1) << i;
        EXPECT_FALSE(alive(dead[i]));
    }
    EXPECT_FALSE(alive(untyped));
    EXPECT_EQ(fin_log.calls[5], 0) << "reachable objects are not finalised";
    EXPECT_TRUE(finaliser_bit(live));

    // A second collection shows that the finaliser bits went with the blocks: the counts stay at
    // 1. The rooted object gets its only call after its slot is cleared.
    collect_now();
    for (uintptr_t i = 0; i < 4; i++) {
        EXPECT_EQ(fin_log.calls[i], 1) << i;
    }
    *test_root(0) = nullptr;
    collect_now();
    EXPECT_EQ(fin_log.calls[5], 1);
    EXPECT_FALSE(alive(live));
    EXPECT_EQ(fin_log.calls_unlocked, 0) << "the heap is locked while finalisers run";
}

TEST_F(GcFinaliserTest, ExplicitFreeCancelsTheFinaliser) {
    fin_obj_t *o = new_fin(0, FIN_PLAIN);
    // An explicit free drops the block and its finaliser bit without calling __del__, so the
    // collection that follows finds nothing to finalise.
    m_free(o);
    collect_now();
    EXPECT_EQ(fin_log.calls[0], 0);
}

TEST_F(GcFinaliserTest, FinalisersCannotAllocateAndARaiseDoesNotStopTheCollection) {
    // Objects that raise are placed first and in the middle, each with others after it. A raise
    // that ended the sweep early would leave those with a count of 0.
    const fin_mode_t modes[] = {FIN_RAISES, FIN_PLAIN, FIN_TRIES_ALLOC, FIN_RAISES, FIN_CATCHES_ALLOC, FIN_PLAIN};
    uintptr_t dead[OX_ARRAY_SIZE(modes)];
    for (size_t i = 0; i < OX_ARRAY_SIZE(modes); i++) {
        dead[i] = make_dead_fin(i, modes[i]);
    }
    collect_now();
    for (size_t i = 0; i < OX_ARRAY_SIZE(modes); i++) {
        EXPECT_EQ(fin_log.calls[i], 1) << i;
        EXPECT_FALSE(alive(dead[i])) << i;
    }
    EXPECT_EQ(fin_log.alloc_not_null, 0);
    // Just one object catches the error itself. Those in FIN_RAISES mode never reach this counter.
    EXPECT_EQ(fin_log.caught_memory_error, 1);
    EXPECT_FALSE(gc_is_locked());
    EXPECT_NE(gc_alloc(kBlock, 0), nullptr);
}

TEST_F(GcFinaliserTest, DeinitFinalisesEverythingStillAlive) {
    for (uintptr_t i = 0; i < 3; i++) {
        make_rooted_fin(i, i, i == 1 ? FIN_RAISES : FIN_PLAIN);
    }
    // Proves that all three are reachable, so the calls counted later come from the shutdown and
    // not from this collection.
    collect_now();
    EXPECT_EQ(fin_log.calls[0] + fin_log.calls[1] + fin_log.calls[2], 0);
    // The middle object raises during the shutdown, and the remaining ones must still get their
    // call.
    StopInstance();
    for (uintptr_t i = 0; i < 3; i++) {
        EXPECT_EQ(fin_log.calls[i], 1) << i;
    }
    EXPECT_EQ(fin_log.calls_unlocked, 0);
    StartInstance();
}

TEST_F(GcFinaliserTest, ReallocKeepsTheFinaliser) {
    uintptr_t before = make_rooted_fin(0, 0, FIN_PLAIN);
    alloc_rooted(1, kBlock); // the next block is taken: the object must move
    // Moving leaves two copies of the object's bytes for a moment. The finaliser bit must pass to
    // the new one and vanish from the old, or __del__ would run for an object that is still in
    // use.
    uintptr_t after = realloc_rooted(0, 4 * kBlock);
    ASSERT_NE(after, before);
    EXPECT_TRUE(finaliser_bit(after));
    collect_now();
    EXPECT_EQ(fin_log.calls[0], 0) << "the old copy must not be finalised";
    *test_root(0) = nullptr;
    collect_now();
    EXPECT_EQ(fin_log.calls[0], 1);
}

namespace {

// The text of a caught exception's message.
std::string message_of(ox_obj_t exc) {
    ox_obj_t value = ox_obj_exception_get_value(exc);
    size_t len = 0;
    const byte *data = ox_obj_str_get_data(value, &len);
    // Copies exactly len bytes into a std::string, so the text no longer depends on the collected
    // heap or on a terminating zero.
    return std::string((const char *)data, len);
}

} // namespace

TEST_F(GcRuntimeTest, FailedAllocationsRaiseMemoryErrorWithTheSize) {
    // 4096 bytes more than the port heap can give in one piece, so growing the heap cannot satisfy
    // the request.
    size_t too_big = port_heap_get_largest_free_size() + 4096;
    const struct {
        const char *what;
        void (*call)(size_t);
    } cases[] = {
        {"m_malloc", [](size_t n) { m_malloc(n); }},
        {"m_malloc0", [](size_t n) { m_malloc0(n); }},
        {"m_malloc_without_collect", [](size_t n) { m_malloc_without_collect(n); }},
        {"m_realloc", [](size_t n) { m_realloc(m_malloc(kBlock), n); }},
    };
    for (const auto &c : cases) {
        ox_obj_t exc = raised_by([&] { c.call(too_big); });
        ASSERT_NE(exc, OX_OBJ_NULL) << c.what;
        EXPECT_EQ(ox_obj_get_type(exc), &ox_type_MemoryError) << c.what;
        // The text must state the size asked for. For m_realloc that is the new size, not that of
        // the one-block object it starts from.
        EXPECT_EQ(message_of(exc), "memory allocation failed, allocating " + std::to_string(too_big) + " bytes")
            << c.what;
    }
    EXPECT_EQ(m_malloc_maybe(too_big), nullptr);
    EXPECT_EQ(m_malloc_maybe_without_collect(too_big), nullptr);
    EXPECT_EQ(raised_by([] { m_malloc(0); }), OX_OBJ_NULL) << "0 bytes: null without raising";
}

TEST_F(GcRuntimeTest, AllocatingWhileLockedRaisesMemoryError) {
    // Starting a collection by hand is used here as a way to hold the lock. gc_alloc answers null
    // in this state, so the error has to be raised without memory from the heap. The collection is
    // ended before the checks run.
    gc_collect_start();
    ox_obj_t exc = raised_by([] { m_malloc(kBlock); });
    gc_collect_end();
    ASSERT_NE(exc, OX_OBJ_NULL);
    EXPECT_EQ(ox_obj_get_type(exc), &ox_type_MemoryError);
}

// ---------------------------------------------------------------------------------------------
// Allocation without a heap

namespace {
// Written by the test and used by the hook, which takes no context argument, so both variables
// have to be global.
jmp_buf reset_jump;
uint32_t reset_saved_word;
void jump_out_of_reset(uint32_t saved_word) {
    // Stored before the jump, because nothing after longjmp in this function runs.
    reset_saved_word = saved_word;
    longjmp(reset_jump, 1);
}
} // namespace

TEST_F(GcHeapTest, AllocationOutsideAnInstanceRestartsIntoSafeMode) {
    const char *situations[] = {"after gc_deinit", "no heap ever set up"};
    // The reset path writes this word, so the value found at the start is put back after each
    // situation.
    uint32_t saved_word = port_get_saved_word();
    for (const char *situation : situations) {
        gc_deinit();
        // A pointer comparison is enough, as situation is a copy of one of the array's own
        // entries. The second round also zeroes the memory state, so it looks as if gc_init had
        // never been called.
        if (situation == situations[1]) {
            memset((void *)&ox_state_ctx.mem, 0, sizeof(ox_state_ctx.mem));
        }
        reset_saved_word = 0;
        // volatile keeps the local's value dependable across setjmp and longjmp.
        volatile bool reset = false;
        host_set_reset_hook(jump_out_of_reset);
        // setjmp returns 0 at first and the allocation is tried. The hook's longjmp returns here a
        // second time with 1. If gc_alloc simply came back, reset would stay false and the
        // expectation would fail.
        if (setjmp(reset_jump) == 0) {
            gc_alloc(kBlock, 0);
        } else {
            reset = true;
        }
        // The hook is removed before anything else runs, because a later reset would jump into a
        // setjmp frame that may no longer exist.
        host_set_reset_hook(nullptr);
        port_set_saved_word(saved_word);
        StartInstance();
        EXPECT_TRUE(reset) << situation;
        // The word combines the guard value with the safe mode reason, shifted left by 8 bits, so
        // both the restart and its cause are checked.
        EXPECT_EQ(reset_saved_word, SAFE_MODE_DATA_GUARD | ((uint32_t)SAFE_MODE_GC_ALLOC_OUTSIDE_VM << 8)) << situation;
    }
}
