// The TLSF allocator of the port heap: alignment, merging of physical neighbours, exhaustion,
// the largest-allocation query, and a randomized run against a shadow of the live blocks;
// then the port heap's own largest-free query over the host's arena.
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include "gc_fixture.h"
#include "lib/tlsf/tlsf.h"
#include "supervisor/shared/port_heap.h"

namespace {

alignas(8) uint8_t arena[128 * 1024];

struct block_view_t {
    uint8_t *ptr;
    size_t size;
    bool used;
};

struct pool_walk_t {
    block_view_t blocks[512];
    size_t count;
    size_t largest_free;
};

void record_block(void *ptr, size_t size, bool used, void *user) {
    pool_walk_t *w = static_cast<pool_walk_t *>(user);
    if (w->count < sizeof(w->blocks) / sizeof(w->blocks[0])) {
        w->blocks[w->count] = {static_cast<uint8_t *>(ptr), size, used};
    }
    w->count++;
    if (!used && size > w->largest_free) {
        w->largest_free = size;
    }
}

class Tlsf : public ::testing::Test {
protected:
    tlsf_t t = nullptr;
    uint8_t *mem = arena;
    size_t bytes = sizeof(arena);

    void create(size_t pool_bytes, size_t offset = 0) {
        mem = arena + offset;
        bytes = pool_bytes;
        t = tlsf_create_with_pool(mem, bytes, bytes);
        ASSERT_NE(t, nullptr) << "pool of " << pool_bytes << " bytes";
        ASSERT_TRUE(tlsf_check(t));
    }

    pool_walk_t walk() {
        pool_walk_t w = {};
        tlsf_walk_pool(tlsf_get_pool(t), record_block, &w);
        return w;
    }

    size_t largest_allocation() {
        return tlsf_fit_size(t, walk().largest_free);
    }
};

TEST_F(Tlsf, FreshPoolIsOneFreeBlockInsideTheMemory) {
    create(10000);
    pool_walk_t w = walk();
    ASSERT_EQ(w.count, 1u);
    EXPECT_FALSE(w.blocks[0].used);
    EXPECT_GE(w.blocks[0].ptr, mem);
    EXPECT_LE(w.blocks[0].ptr + w.blocks[0].size, mem + bytes);
    // The control record is small next to the pool.
    EXPECT_GT(w.blocks[0].size, bytes - 1024);
}

TEST_F(Tlsf, TooSmallMemoryIsRefused) {
    EXPECT_EQ(tlsf_create_with_pool(arena, 64, 64), nullptr);
    EXPECT_EQ(tlsf_create_with_pool(nullptr, 4096, 4096), nullptr);
}

TEST_F(Tlsf, PointersAreAlignedAndHoldTheirRequest) {
    for (size_t offset : {0u, 1u, 2u, 3u, 5u}) {
        create(8192, offset);
        uint8_t *ptrs[40];
        for (size_t i = 0; i < 40; i++) {
            size_t request = i * 3;
            ptrs[i] = static_cast<uint8_t *>(tlsf_malloc(t, request));
            ASSERT_NE(ptrs[i], nullptr) << "request " << request;
            EXPECT_EQ(reinterpret_cast<uintptr_t>(ptrs[i]) % TLSF_ALIGN_SIZE, 0u);
            EXPECT_GE(tlsf_block_size(ptrs[i]), request);
            memset(ptrs[i], int(i), request);
        }
        ASSERT_TRUE(tlsf_check(t));
        for (size_t i = 0; i < 40; i++) {
            for (size_t j = 0; j < i * 3; j++) {
                ASSERT_EQ(ptrs[i][j], uint8_t(i)) << "block " << i << " was overwritten";
            }
        }
        EXPECT_NE(ptrs[0], ptrs[1]) << "zero-byte requests get distinct blocks";
    }
}

// Three neighbours A, B, C (and D, which keeps them away from the pool's free tail) are freed
// in every order: each free merges with whichever neighbours are already free, so the end is
// always one free block starting at A and ending where D starts.
TEST_F(Tlsf, FreedNeighboursMergeInBothDirections) {
    const int orders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    for (const auto &order : orders) {
        create(4096);
        size_t initial = walk().blocks[0].size;
        void *p[4];
        for (auto &q : p) {
            q = tlsf_malloc(t, 100);
            ASSERT_NE(q, nullptr);
        }
        // The bytes between one payload's end and the next payload: the block header.
        size_t header = static_cast<uint8_t *>(p[1]) - static_cast<uint8_t *>(p[0]) - tlsf_block_size(p[0]);
        for (int i : order) {
            tlsf_free(t, p[i]);
            ASSERT_TRUE(tlsf_check(t));
        }
        pool_walk_t w = walk();
        ASSERT_EQ(w.count, 3u);
        EXPECT_EQ(w.blocks[0].ptr, p[0]);
        EXPECT_FALSE(w.blocks[0].used);
        EXPECT_EQ(w.blocks[1].ptr, p[3]);
        EXPECT_TRUE(w.blocks[1].used);
        // The merged block reaches D's header.
        EXPECT_EQ(w.blocks[0].ptr + w.blocks[0].size + header, p[3]);

        tlsf_free(t, p[3]);
        w = walk();
        ASSERT_EQ(w.count, 1u);
        EXPECT_EQ(w.blocks[0].size, initial) << "freeing everything restores the whole pool";
    }
}

TEST_F(Tlsf, ExhaustionReturnsNullAndFreeingRecoversAll) {
    create(16384);
    size_t initial = walk().blocks[0].size;
    void *ptrs[2048];
    size_t n = 0;
    while ((ptrs[n] = tlsf_malloc(t, 24)) != nullptr) {
        ASSERT_LT(++n, sizeof(ptrs) / sizeof(ptrs[0]));
    }
    EXPECT_GT(n * 24, initial / 2) << "the pool was not used up";
    EXPECT_EQ(tlsf_malloc(t, 24), nullptr);
    for (size_t request : {size_t(bytes), size_t(SIZE_MAX), size_t(SIZE_MAX - 3), size_t(SIZE_MAX / 2)}) {
        EXPECT_EQ(tlsf_malloc(t, request), nullptr) << request;
    }
    ASSERT_TRUE(tlsf_check(t));
    for (size_t i = 0; i < n; i += 2) {
        tlsf_free(t, ptrs[i]);
    }
    for (size_t i = 1; i < n; i += 2) {
        tlsf_free(t, ptrs[i]);
    }
    tlsf_free(t, nullptr);
    pool_walk_t w = walk();
    ASSERT_EQ(w.count, 1u);
    EXPECT_EQ(w.blocks[0].size, initial);
}

// For a spread of largest-free-block sizes, the query is exact: one allocation of the
// answer succeeds, one alignment unit more fails, and little is lost to class rounding.
TEST_F(Tlsf, LargestAllocationIsExact) {
    for (size_t pool = 700; pool < sizeof(arena); pool = pool * 9 / 8 + 13) {
        create(pool);
        for (size_t first : {0u, 40u, 333u}) {
            void *held = first == 0 ? nullptr : tlsf_malloc(t, first);
            size_t largest = walk().largest_free;
            size_t fit = largest_allocation();
            if (largest == 0) {
                continue;
            }
            EXPECT_LE(fit, largest);
            EXPECT_GE(fit + largest / 32 + 2 * TLSF_ALIGN_SIZE, largest) << "pool " << pool;
            void *p = tlsf_malloc(t, fit);
            EXPECT_NE(p, nullptr) << "pool " << pool << " fit " << fit;
            tlsf_free(t, p);
            EXPECT_EQ(tlsf_malloc(t, fit + TLSF_ALIGN_SIZE), nullptr) << "pool " << pool << " fit " << fit;
            tlsf_free(t, held);
            ASSERT_TRUE(tlsf_check(t));
        }
    }
}

// A fixed-seed random sequence of allocations and frees. The shadow list of live blocks checks
// that blocks stay inside the pool and never overlap, that contents survive, that a request
// fails only when the largest-allocation query says it must, and that all memory comes back.
struct live_block_t {
    uint8_t *ptr;
    size_t size;
    uint8_t fill;
};

uint32_t next_random(uint32_t *state) {
    *state ^= *state << 13;
    *state ^= *state >> 17;
    *state ^= *state << 5;
    return *state;
}

size_t random_request(uint32_t *rng) {
    uint32_t r = next_random(rng);
    switch (r % 8) {
        case 0:
            return r >> 20; // up to 4 KiB
        case 1:
            return (r >> 16) % 20000; // occasionally large
        default:
            return (r >> 8) % 96; // mostly small
    }
}

bool overlaps(const live_block_t &a, const uint8_t *p, size_t n) {
    return p < a.ptr + a.size && a.ptr < p + n;
}

TEST_F(Tlsf, RandomizedAgainstShadow) {
    create(96 * 1024);
    size_t initial = walk().blocks[0].size;
    static live_block_t live[400];
    size_t n_live = 0;
    uint32_t rng = 0x2545F491u;
    size_t failures = 0;
    for (int step = 0; step < 40000; step++) {
        bool do_alloc = n_live == 0 || (n_live < 400 && next_random(&rng) % 100 < 55);
        if (do_alloc) {
            size_t request = random_request(&rng);
            size_t fit = largest_allocation();
            uint8_t *p = static_cast<uint8_t *>(tlsf_malloc(t, request));
            if (p == nullptr) {
                ASSERT_GT(request, fit) << "refused although the largest block fits";
                failures++;
                continue;
            }
            ASSERT_GE(p, mem);
            ASSERT_LE(p + request, mem + bytes);
            ASSERT_EQ(reinterpret_cast<uintptr_t>(p) % TLSF_ALIGN_SIZE, 0u);
            for (size_t i = 0; i < n_live; i++) {
                ASSERT_FALSE(overlaps(live[i], p, request)) << "step " << step;
            }
            uint8_t fill = uint8_t(next_random(&rng));
            memset(p, fill, request);
            live[n_live++] = {p, request, fill};
        } else {
            size_t i = next_random(&rng) % n_live;
            for (size_t j = 0; j < live[i].size; j++) {
                ASSERT_EQ(live[i].ptr[j], live[i].fill) << "step " << step << ": block contents damaged";
            }
            tlsf_free(t, live[i].ptr);
            live[i] = live[--n_live];
        }
        if (step % 500 == 0) {
            ASSERT_TRUE(tlsf_check(t)) << "step " << step;
        }
    }
    EXPECT_GT(failures, 0u) << "the run never reached exhaustion";
    while (n_live > 0) {
        tlsf_free(t, live[--n_live].ptr);
    }
    ASSERT_TRUE(tlsf_check(t));
    pool_walk_t w = walk();
    ASSERT_EQ(w.count, 1u);
    EXPECT_EQ(w.blocks[0].size, initial);
}

// The collected heap sizes its growth by this answer: it must be one real allocation, with
// the other live blocks of the port heap left in place.
TEST(PortHeap, LargestFreeSizeIsOneAllocation) {
    gc_test::port_heap_ready();
    void *small = port_malloc(100, false);
    ASSERT_NE(small, nullptr);
    size_t largest = port_heap_get_largest_free_size();
    ASSERT_GT(largest, 0u);
    void *all = port_malloc(largest, false);
    EXPECT_NE(all, nullptr);
    // Only the rounding slack of that block is left.
    EXPECT_LT(port_heap_get_largest_free_size(), largest / 16);
    port_free(all);
    void *too_much = port_malloc(largest + TLSF_ALIGN_SIZE, false);
    EXPECT_EQ(too_much, nullptr);
    port_free(too_much);
    port_free(small);
    EXPECT_GE(port_heap_get_largest_free_size(), largest);
}

} // namespace
