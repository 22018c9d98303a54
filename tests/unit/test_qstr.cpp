// Interned strings: the fixed ids, lookup in the static pools against a brute-force search,
// the hash, interning into heap pools (pool growth, chunk packing and in-place growth), the
// length limit, and survival of run-time strings across a collection.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include "py/gc.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objstr.h"
#include "py/qstr.h"
#include "py/state.h"
#include "tests/unit/gc_fixture.h"

namespace {

// The shared heap fixture with the interpreter started (so raising works); interned strings
// start from the built-in pools in every test.
class Qstr : public GcRuntimeTest {
protected:
    // Interns "<prefix><i>" padded with 'x' to len bytes; the text is also kept in buf.
    static qstr intern_numbered(char *buf, const char *prefix, int i, size_t len) {
        int n = snprintf(buf, len + 1, "%s%d", prefix, i);
        memset(buf + n, 'x', len - (size_t)n);
        buf[len] = '\0';
        return qstr_from_strn(buf, len);
    }
};

// Reference search over every built-in id, independent of the pools' layout.
qstr brute_force_find(const char *str, size_t len) {
    for (qstr q = 1; q < OX_QSTRnumber_of; q++) {
        size_t l;
        const uint8_t *d = qstr_data(q, &l);
        if (l == len && memcmp(d, str, len) == 0) {
            return q;
        }
    }
    return OX_QSTRnull;
}

// A block that nothing refers to but a disguised word (not even a register of the caller).
__attribute__((noinline)) uintptr_t alloc_hidden_block() {
    return gc_test::hide(m_malloc(64));
}

// ---- fixed ids and the static pools ---------------------------------------------------------

TEST_F(Qstr, FixedIdsAreTheFileFormatAnchors) {
    struct {
        const char *text;
        qstr id;
    } const anchors[] = {
        {"__dir__", 2}, {"\n", 3}, {"<module>", 7}, {"__init__", 17}, {"__name__", 23},
        {"ArithmeticError", 30}, {"zip", 165}, {"<dictcomp>", 166}, {"__sub__", 186},
    };
    for (const auto &a : anchors) {
        EXPECT_EQ(qstr_from_str(a.text), a.id) << a.text;
        EXPECT_STREQ(qstr_str(a.id), a.text);
    }
    EXPECT_EQ(OX_QSTR___init__, 17u);
    EXPECT_EQ(OX_QSTR___name__, 23u);
    EXPECT_EQ(OX_QSTR_zip, 165u);
    EXPECT_EQ(OX_QSTRnumber_of_static, 187u);
    EXPECT_EQ(OX_QSTR__slash_lib, qstr_from_str("/lib"));
    EXPECT_GE(OX_QSTR__slash_lib, OX_QSTRnumber_of_static);
    EXPECT_EQ(OX_STATE_VM(qstr_last_chunk), nullptr) << "built-in texts add nothing";
}

TEST_F(Qstr, EmptyStringIsOneAndAddsNothing) {
    EXPECT_EQ(qstr_from_strn("", 0), OX_QSTR_);
    EXPECT_EQ(qstr_from_strn("ignored", 0), 1u);
    EXPECT_EQ(qstr_find_strn("", 0), 1u);
    EXPECT_EQ(qstr_len(OX_QSTR_), 0u);
    EXPECT_EQ(OX_STATE_VM(last_pool), &ox_qstr_const_pool);
    EXPECT_EQ(OX_STATE_VM(qstr_last_chunk), nullptr);
}

TEST_F(Qstr, StaticPoolsAreChainedAndSorted) {
    EXPECT_EQ(ox_qstr_const_pool.prev, &ox_qstr_const_pool_static);
    EXPECT_EQ(ox_qstr_const_pool_static.prev, nullptr);
    EXPECT_EQ(ox_qstr_const_pool.total_prev_len, OX_QSTRnumber_of_static);
    EXPECT_EQ(ox_qstr_const_pool.total_prev_len + ox_qstr_const_pool.len, OX_QSTRnumber_of);
    EXPECT_TRUE(ox_qstr_const_pool.is_sorted);
    EXPECT_FALSE(ox_qstr_const_pool_static.is_sorted);
    EXPECT_EQ(ox_qstr_const_pool.alloc, 10u);
    EXPECT_EQ(ox_qstr_const_pool_static.alloc, 10u);
    // The binary search needs strictly ascending bytes (unsigned, shorter prefix first).
    for (qstr q = OX_QSTRnumber_of_static + 1; q < OX_QSTRnumber_of; q++) {
        size_t la, lb;
        const uint8_t *a = qstr_data(q - 1, &la);
        const uint8_t *b = qstr_data(q, &lb);
        int c = memcmp(a, b, la < lb ? la : lb);
        EXPECT_TRUE(c < 0 || (c == 0 && la < lb)) << qstr_str(q - 1) << " / " << qstr_str(q);
    }
}

// Every built-in text, every proper prefix of it and a variant with its last byte raised
// are looked up and compared with a linear search: this walks the bisection over the whole
// sorted pool, including the prefix cases where the bounded compare reports equality.
TEST_F(Qstr, LookupAgreesWithBruteForce) {
    char probe[256];
    for (qstr q = 1; q < OX_QSTRnumber_of; q++) {
        size_t len;
        const uint8_t *data = qstr_data(q, &len);
        EXPECT_EQ(qstr_find_strn((const char *)data, len), q) << qstr_str(q);
        memcpy(probe, data, len);
        for (size_t cut = 1; cut < len; cut++) {
            ASSERT_EQ(qstr_find_strn(probe, cut), brute_force_find(probe, cut)) << qstr_str(q) << " cut " << cut;
        }
        if (len > 0 && probe[len - 1] != '\x7f') {
            probe[len - 1]++;
            EXPECT_EQ(qstr_find_strn(probe, len), brute_force_find(probe, len)) << qstr_str(q) << " raised";
        }
    }
    EXPECT_EQ(OX_STATE_VM(qstr_last_chunk), nullptr) << "lookups add nothing";
}

TEST_F(Qstr, HashIsDjbXorMaskedAndNeverZero) {
    // Values computed outside this code from h = (h * 33) ^ b, starting at 5381, low 16 bits.
    struct {
        const char *text;
        size_t len;
        size_t hash;
    } const cases[] = {
        {"", 0, 5381}, {"a", 1, 46532}, {"__init__", 8, 42335}, {"zip", 3, 44262},
        {"a\0b", 3, 13990}, {"dndk", 4, 1 /* the raw hash is 0 */},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(qstr_compute_hash((const uint8_t *)c.text, c.len), c.hash) << c.text;
    }
    EXPECT_EQ(qstr_hash(OX_QSTR___init__), 42335u);
    EXPECT_EQ(qstr_hash(OX_QSTR_zip), 44262u);
    EXPECT_EQ(qstr_hash(qstr_from_strn("dndk", 4)), 1u);
}

// ---- interning at run time ------------------------------------------------------------------

TEST_F(Qstr, NewStringsGetConsecutiveIdsOnce) {
    qstr first = qstr_from_str("qstr_test_first");
    EXPECT_EQ(first, OX_QSTRnumber_of);
    EXPECT_EQ(qstr_from_str("qstr_test_first"), first);
    EXPECT_EQ(qstr_find_strn("qstr_test_first", 15), first);
    qstr second = qstr_from_str("qstr_test_second");
    EXPECT_EQ(second, first + 1);
    EXPECT_STREQ(qstr_str(second), "qstr_test_second");
    EXPECT_EQ(qstr_len(second), 16u);
    EXPECT_EQ(qstr_hash(second), qstr_compute_hash((const uint8_t *)"qstr_test_second", 16));
    EXPECT_EQ(qstr_find_strn("qstr_test_secon", 15), OX_QSTRnull);
    EXPECT_EQ(qstr_find_strn("qstr_test_second_", 17), OX_QSTRnull);
}

TEST_F(Qstr, StringWithZeroByteKeepsItsFullLength) {
    qstr q = qstr_from_strn("zb\0one", 6);
    EXPECT_EQ(qstr_len(q), 6u);
    size_t len;
    const uint8_t *data = qstr_data(q, &len);
    EXPECT_EQ(len, 6u);
    EXPECT_EQ(memcmp(data, "zb\0one", 7), 0) << "bytes and the terminator";
    EXPECT_EQ(qstr_from_strn("zb\0one", 6), q);
    qstr other = qstr_from_strn("zb\0two", 6);
    EXPECT_NE(other, q);
    EXPECT_NE(qstr_from_strn("zb", 2), q);
    EXPECT_EQ(qstr_find_strn("zb\0on", 5), OX_QSTRnull);
}

TEST_F(Qstr, PoolsDoubleFromTheStaticSeed) {
    char buf[32];
    const qstr_pool_t *first_pool = nullptr;
    for (int i = 0; i < 61; i++) {
        qstr q = intern_numbered(buf, "pool_", i, 8);
        ASSERT_EQ(q, OX_QSTRnumber_of + (qstr)i) << "ids stay consecutive across pools";
        const qstr_pool_t *pool = OX_STATE_VM(last_pool);
        if (i == 0) {
            first_pool = pool;
            EXPECT_EQ(pool->prev, &ox_qstr_const_pool);
        }
        // Strings 1-20 fill a pool of 20, 21-60 one of 40, the 61st starts one of 80.
        size_t expected_alloc = i < 20 ? 20 : i < 60 ? 40 : 80;
        size_t expected_base = OX_QSTRnumber_of + (i < 20 ? 0 : i < 60 ? 20 : 60);
        ASSERT_EQ(pool->alloc, expected_alloc) << "string " << i + 1;
        ASSERT_EQ(pool->total_prev_len, expected_base) << "string " << i + 1;
        ASSERT_EQ(pool->len, q - pool->total_prev_len + 1);
        ASSERT_FALSE(pool->is_sorted);
        if (i == 20) {
            EXPECT_EQ(pool->prev, first_pool);
        }
    }
    for (int i = 0; i < 61; i++) {
        snprintf(buf, sizeof(buf), "pool_%d", i);
        size_t n = strlen(buf);
        memset(buf + n, 'x', 8 - n);
        EXPECT_EQ(qstr_find_strn(buf, 8), OX_QSTRnumber_of + (qstr)i) << "found in any pool";
    }
}

// On a fresh heap the first chunk (8 blocks) is followed by the first pool, so it cannot
// grow in place; the second chunk lies at the end of the used heap and can.
TEST_F(Qstr, ChunksPackTextsAndGrowInPlaceWhenTheyCan) {
    char buf[64];
    qstr a = intern_numbered(buf, "chunk_", 0, 49); // 50 bytes with the terminator
    char *chunk1 = OX_STATE_VM(qstr_last_chunk);
    ASSERT_NE(chunk1, nullptr);
    EXPECT_EQ(qstr_str(a), chunk1) << "the first text starts the chunk";
    EXPECT_EQ(OX_STATE_VM(qstr_last_alloc), 128u);
    EXPECT_EQ(OX_STATE_VM(qstr_last_used), 50u);
    ASSERT_EQ((const char *)OX_STATE_VM(last_pool), chunk1 + 128) << "heap layout this test relies on";

    qstr b = intern_numbered(buf, "chunk_", 1, 49);
    EXPECT_EQ(qstr_str(b), chunk1 + 50) << "texts are packed";
    EXPECT_EQ(OX_STATE_VM(qstr_last_used), 100u);

    // 150 > 128 and the pool blocks the way: the chunk is trimmed to its 100 bytes (7 blocks)
    // and a new one started.
    qstr c = intern_numbered(buf, "chunk_", 2, 49);
    char *chunk2 = OX_STATE_VM(qstr_last_chunk);
    EXPECT_NE(chunk2, chunk1);
    EXPECT_EQ(qstr_str(c), chunk2);
    EXPECT_EQ(gc_nbytes(chunk1), 112u);
    EXPECT_EQ(OX_STATE_VM(qstr_last_alloc), 128u);
    EXPECT_EQ(OX_STATE_VM(qstr_last_used), 50u);

    qstr d = intern_numbered(buf, "chunk_", 3, 49);
    qstr e = intern_numbered(buf, "chunk_", 4, 49); // 150 > 128: grows in place by 50
    EXPECT_EQ(OX_STATE_VM(qstr_last_chunk), chunk2);
    EXPECT_EQ(OX_STATE_VM(qstr_last_alloc), 178u);
    EXPECT_EQ(OX_STATE_VM(qstr_last_used), 150u);
    EXPECT_EQ(qstr_str(e), qstr_str(d) + 50);
    EXPECT_EQ(gc_nbytes(chunk2), 192u);

    for (int i = 0; i < 5; i++) {
        snprintf(buf, sizeof(buf), "chunk_%d", i);
        EXPECT_EQ(strncmp(qstr_str(a + (qstr)i), buf, strlen(buf)), 0);
        EXPECT_EQ(qstr_len(a + (qstr)i), 49u);
    }
}

TEST_F(Qstr, LongNameLimitIs255Bytes) {
    char name[257];
    memset(name, 'n', sizeof(name));
    name[256] = '\0';

    qstr q = qstr_from_strn(name, 255);
    EXPECT_EQ(q, OX_QSTRnumber_of);
    EXPECT_EQ(qstr_len(q), 255u);
    EXPECT_EQ(OX_STATE_VM(qstr_last_alloc), 256u) << "a chunk of max(n, 128) bytes";
    size_t used = OX_STATE_VM(qstr_last_used);

    name[0] = 'm';
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        qstr_from_strn(name, 256);
        nlr_pop();
        ADD_FAILURE() << "256 bytes were accepted";
    } else {
        ox_obj_t exc = nlr.ret_val;
        EXPECT_TRUE(ox_obj_exception_match(exc, &ox_type_RuntimeError));
        size_t len;
        const byte *msg = ox_obj_str_get_data(ox_obj_exception_get_value(exc), &len);
        EXPECT_EQ(std::string((const char *)msg, len), "name too long");
    }
    EXPECT_EQ(OX_STATE_VM(qstr_last_used), used) << "nothing is added";
    EXPECT_EQ(qstr_find_strn(name, 256), OX_QSTRnull);
    EXPECT_EQ(qstr_from_strn(name, 255), q + 1) << "the failed name took no id";
}

TEST_F(Qstr, ResetForgetsRunTimeStrings) {
    qstr q = qstr_from_str("qstr_test_reset");
    qstr_reset();
    EXPECT_EQ(OX_STATE_VM(last_pool), &ox_qstr_const_pool);
    EXPECT_EQ(OX_STATE_VM(qstr_last_chunk), nullptr);
    EXPECT_EQ(qstr_find_strn("qstr_test_reset", 15), OX_QSTRnull);
    EXPECT_EQ(qstr_from_str("qstr_test_other"), q) << "ids are handed out afresh";
}

// Pools hang off last_pool, the current chunk is a root of its own, and a trimmed chunk is
// held by the pool entry that points at its first byte.
TEST_F(Qstr, CollectionKeepsRunTimeStrings) {
    char texts[45][24];
    for (int i = 0; i < 45; i++) {
        snprintf(texts[i], sizeof(texts[i]), "gc_name_%02d", i); // 11 bytes with the terminator
        ASSERT_EQ(qstr_from_str(texts[i]), OX_QSTRnumber_of + (qstr)i);
    }
    const char *first_chunk = qstr_str(OX_QSTRnumber_of);
    ASSERT_NE(first_chunk, OX_STATE_VM(qstr_last_chunk)) << "45 names overflow the first chunk";

    // Only the interpreter state counts as a root here, not the test's stack. Control: a
    // block that only a hidden word refers to is reclaimed.
    volatile uintptr_t hidden = alloc_hidden_block();
    uint8_t *stack_top = OX_STATE_THREAD(stack_top);
    OX_STATE_THREAD(stack_top) = nullptr;
    gc_collect();
    OX_STATE_THREAD(stack_top) = stack_top;
    EXPECT_EQ(gc_nbytes(gc_test::reveal(hidden)), 0u) << "the collection ran";

    for (const qstr_pool_t *pool = OX_STATE_VM(last_pool); pool->total_prev_len >= OX_QSTRnumber_of; pool = pool->prev) {
        EXPECT_GT(gc_nbytes(pool), 0u) << "pool at id " << pool->total_prev_len;
    }
    EXPECT_GT(gc_nbytes(OX_STATE_VM(qstr_last_chunk)), 0u);
    EXPECT_GT(gc_nbytes(first_chunk), 0u);

    // The freed memory is handed out again and must not overlap any string.
    for (int i = 0; i < 8; i++) {
        void *p = m_malloc_maybe(64);
        if (p != nullptr) {
            memset(p, 0xee, 64);
        }
    }
    for (int i = 0; i < 45; i++) {
        EXPECT_EQ(qstr_find_strn(texts[i], 10), OX_QSTRnumber_of + (qstr)i);
        EXPECT_STREQ(qstr_str(OX_QSTRnumber_of + (qstr)i), texts[i]);
    }
}

} // namespace
