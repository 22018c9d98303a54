# The compile benchmark's source: three corpus files of the unit tests (351 lines), turned
# into a header of the benchmark image's build at build time. Included by the board build
# where the benchmark image is defined.
set(BENCH_CORPUS_SOURCES
    ${VERDIL_ROOT}/tests/unit/corpus/textproc.py
    ${VERDIL_ROOT}/tests/unit/corpus/scheduler.py
    ${VERDIL_ROOT}/tests/unit/corpus/numbers.py)
set(BENCH_CORPUS_HEADER ${CMAKE_BINARY_DIR}/genhdr/bench_corpus.generated.h)
add_custom_command(
    OUTPUT ${BENCH_CORPUS_HEADER}
    COMMAND ${Python3_EXECUTABLE} ${VERDIL_ROOT}/tests/bench/gen_corpus_header.py ${BENCH_CORPUS_HEADER}
            ${BENCH_CORPUS_SOURCES}
    DEPENDS ${VERDIL_ROOT}/tests/bench/gen_corpus_header.py ${BENCH_CORPUS_SOURCES}
    COMMENT "Generating the compile benchmark's source text"
    VERBATIM)
add_custom_target(verdil_bench_corpus DEPENDS ${BENCH_CORPUS_HEADER})
add_dependencies(verdil-bench.elf verdil_bench_corpus)
