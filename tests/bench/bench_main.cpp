// Benchmarks run on the simulated board (built as a firmware image of their own). Each
// prints "name: value" lines; with the simulator's virtual clock the timer counts executed
// instructions (32768 counts per 100 million instructions), so the figures are repeatable.
#include <stdint.h>

#include "genhdr/bench_corpus.generated.h"
#include "py/compile.h"
#include "py/gc.h"
#include "py/lexer.h"
#include "py/nlr.h"
#include "py/oxprint.h"
#include "py/parse.h"
#include "py/pystack.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/stackctrl.h"
#include "py/state.h"
#include "supervisor/port.h"
#include "supervisor/shared/port_heap.h"
#include "supervisor/shared/serial.h"

#define TIMER_COUNTER (*(volatile uint32_t *)0x40001000u)

// Instructions per timer count under the virtual clock.
static uint32_t counts_to_instructions(uint32_t counts) { return (uint32_t)((uint64_t)counts * 100000000u / 32768u); }

// A full 8 KiB area: every block holds a one-block object linked to the previous one, so a
// collection marks the whole heap through one chain and frees nothing.
static void bench_full_collection(void) {
    void *area = port_malloc(VERDIL_HEAP_START_SIZE, false);
    gc_init(area, (uint8_t *)area + VERDIL_HEAP_START_SIZE);
    void *volatile head = nullptr;
    size_t blocks = 0;
    size_t area_blocks = OX_STATE_MEM(area).gc_alloc_table_byte_len * BLOCKS_PER_ATB;
    while (blocks < area_blocks) {
        void **obj = (void **)gc_alloc(16, 0);
        obj[0] = head;
        head = obj;
        blocks++;
    }
    const int rounds = 20;
    uint32_t start = TIMER_COUNTER;
    for (int i = 0; i < rounds; i++) {
        gc_collect();
    }
    uint32_t counts = TIMER_COUNTER - start;
    gc_info_t info;
    gc_info(&info);
    ox_printf(&ox_plat_print, "gc_blocks_live: %u\n", (unsigned)blocks);
    ox_printf(&ox_plat_print, "gc_used_bytes: %u\n", (unsigned)info.used);
    ox_printf(&ox_plat_print, "gc_full_collection_instructions: %u\n", (unsigned)(counts_to_instructions(counts) / rounds));
    head = nullptr;
    gc_deinit();
    port_free(area);
}

// Collected heap for the compile: large enough that it never needs a second area.
static constexpr size_t COMPILE_HEAP_SIZE = 64 * 1024;

static size_t heap_used(void) {
    gc_info_t info;
    gc_info(&info);
    return info.used;
}

// Bytes up to the highest block claimed since the last collection: a bound on the peak that
// also counts the holes explicit frees left below it.
static size_t heap_high_water(void) {
    return (OX_STATE_MEM(area).gc_last_used_block + 1) * BYTES_PER_BLOCK;
}

struct compile_figures_t {
    uint32_t parse_counts;   // timer counts of lexing and parsing
    uint32_t compile_counts; // timer counts of compiling the tree
    size_t after_parse;      // heap in use with the parse tree built (the lexer is freed)
    size_t after_compile;    // heap in use with the code built (the tree is freed)
    size_t high_water;
    size_t live;             // heap in use after a collection that keeps the module
};

static void compile_corpus(compile_figures_t *f) {
    uint32_t start = TIMER_COUNTER;
    ox_lexer_t *lex =
        ox_lexer_new_from_str_len(OX_QSTR__lt_stdin_gt_, bench_corpus_text, sizeof(bench_corpus_text) - 1, 0);
    ox_parse_tree_t tree = ox_parse(lex, OX_PARSE_FILE_INPUT);
    uint32_t parsed = TIMER_COUNTER;
    f->after_parse = heap_used();
    uint32_t resumed = TIMER_COUNTER;
    // Held in memory so that the collection below finds the compiled module.
    volatile uintptr_t module_fun = ox_compile(&tree, OX_QSTR__lt_stdin_gt_, false).u;
    uint32_t compiled = TIMER_COUNTER;
    f->parse_counts = parsed - start;
    f->compile_counts = compiled - resumed;
    f->after_compile = heap_used();
    f->high_water = heap_high_water();
    gc_collect();
    f->live = heap_used();
    (void)module_fun;
}

// Lexing, parsing and compiling the corpus module in a fresh interpreter instance, as the
// front end does for a program. Automatic collection is off, so nothing the compile leaves
// for the collector is reclaimed while it runs; the largest heap in use seen is the peak
// figure reported (the parse tree is freed inside ox_compile, so the reading with the tree
// built is the larger), the high-water mark bounds it from above.
static void bench_compile(void) {
    void *pystack = port_malloc(VERDIL_PYSTACK_SIZE, false);
    void *heap = port_malloc(COMPILE_HEAP_SIZE + BYTES_PER_BLOCK, false);
    if (pystack == nullptr || heap == nullptr) {
        ox_printf(&ox_plat_print, "compile: no room for the heap\n");
        return;
    }
    ox_pystack_init(pystack, (uint8_t *)pystack + VERDIL_PYSTACK_SIZE);
    uint8_t *area = (uint8_t *)OX_ALIGN_UP((uintptr_t)heap, BYTES_PER_BLOCK);
    gc_init(area, area + COMPILE_HEAP_SIZE);
    ox_init();
    OX_STATE_MEM(gc_auto_collect_enabled) = 0;
    size_t used_before = heap_used();

    compile_figures_t f;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        compile_corpus(&f);
        nlr_pop();
        size_t peak = f.after_parse > f.after_compile ? f.after_parse : f.after_compile;
        ox_printf(&ox_plat_print, "compile_source: %s, %u lines, %u bytes\n", BENCH_CORPUS_NAMES,
                  (unsigned)BENCH_CORPUS_LINES, (unsigned)(sizeof(bench_corpus_text) - 1));
        ox_printf(&ox_plat_print, "compile_lex_parse_instructions: %u\n",
                  (unsigned)counts_to_instructions(f.parse_counts));
        ox_printf(&ox_plat_print, "compile_compile_instructions: %u\n",
                  (unsigned)counts_to_instructions(f.compile_counts));
        ox_printf(&ox_plat_print, "compile_total_instructions: %u\n",
                  (unsigned)counts_to_instructions(f.parse_counts + f.compile_counts));
        ox_printf(&ox_plat_print, "compile_heap_before_bytes: %u\n", (unsigned)used_before);
        ox_printf(&ox_plat_print, "compile_heap_after_parse_bytes: %u\n", (unsigned)f.after_parse);
        ox_printf(&ox_plat_print, "compile_heap_after_compile_bytes: %u\n", (unsigned)f.after_compile);
        ox_printf(&ox_plat_print, "compile_heap_peak_bytes: %u\n", (unsigned)peak);
        ox_printf(&ox_plat_print, "compile_heap_high_water_bytes: %u\n", (unsigned)f.high_water);
        ox_printf(&ox_plat_print, "compile_heap_live_after_collection_bytes: %u\n", (unsigned)f.live);
    } else {
        ox_printf(&ox_plat_print, "compile: failed: ");
        ox_obj_print_exception(&ox_plat_print, nlr.ret_val);
    }
    OX_STATE_MEM(gc_auto_collect_enabled) = 1;
    ox_deinit();
    qstr_reset();
    gc_deinit();
    port_free(heap);
    port_free(pystack);
}

int main(void) {
    port_heap_init();
    serial_early_init();
    ox_printf(&ox_plat_print, "port_heap_free_after_init: %u\n", (unsigned)port_heap_get_largest_free_size());
    ox_stack_ctrl_init();
    ox_stack_set_top((uint8_t *)port_stack_get_top());
    ox_stack_set_limit(8192);
    bench_full_collection();
    bench_compile();
    ox_printf(&ox_plat_print, "bench: done\n");
    for (;;) {
        // Idle on the UART so that the simulator's end-of-input exit applies.
        serial_bytes_available();
    }
}
