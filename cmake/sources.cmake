# The portable sources shared by the firmware and the host build, and the build-time
# generators that both run. Globbing keeps the source lists in one place: a new file in
# one of these folders is part of both builds.

get_filename_component(VERDIL_ROOT "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)

file(GLOB_RECURSE VERDIL_PORTABLE_SOURCES CONFIGURE_DEPENDS
    ${VERDIL_ROOT}/py/*.cpp
    ${VERDIL_ROOT}/extmod/*.cpp
    ${VERDIL_ROOT}/lib/*.cpp
    ${VERDIL_ROOT}/shared/*.cpp
    ${VERDIL_ROOT}/shared-bindings/*.cpp
    ${VERDIL_ROOT}/shared-module/*.cpp
    ${VERDIL_ROOT}/supervisor/*.cpp
)
set(VERDIL_MAIN_SOURCE ${VERDIL_ROOT}/main.cpp)

# Every source the generators scan for interned names and messages.
file(GLOB_RECURSE VERDIL_SCANNED_SOURCES CONFIGURE_DEPENDS
    ${VERDIL_ROOT}/py/*.cpp ${VERDIL_ROOT}/py/*.h
    ${VERDIL_ROOT}/extmod/*.cpp ${VERDIL_ROOT}/extmod/*.h
    ${VERDIL_ROOT}/shared/*.cpp ${VERDIL_ROOT}/shared/*.h
    ${VERDIL_ROOT}/shared-bindings/*.cpp ${VERDIL_ROOT}/shared-bindings/*.h
    ${VERDIL_ROOT}/shared-module/*.cpp ${VERDIL_ROOT}/shared-module/*.h
    ${VERDIL_ROOT}/supervisor/*.cpp ${VERDIL_ROOT}/supervisor/*.h
    ${VERDIL_ROOT}/ports/*.cpp ${VERDIL_ROOT}/ports/*.h
    ${VERDIL_ROOT}/main.cpp
)

find_package(Python3 REQUIRED COMPONENTS Interpreter)

# Generated headers land in <build>/genhdr; call once per build tree.
function(verdil_add_generated_headers target_name)
    set(out ${CMAKE_BINARY_DIR}/genhdr)
    set(qstr_outputs ${out}/qstrdefs.generated.h ${out}/qstrpool.generated.inc)
    add_custom_command(
        OUTPUT ${qstr_outputs}
        COMMAND ${Python3_EXECUTABLE} ${VERDIL_ROOT}/tools/gen/gen_qstr.py ${CMAKE_BINARY_DIR}
                ${VERDIL_ROOT}/py/qstrdefs.txt ${VERDIL_SCANNED_SOURCES}
        DEPENDS ${VERDIL_ROOT}/tools/gen/gen_qstr.py ${VERDIL_ROOT}/py/qstrdefs.txt ${VERDIL_SCANNED_SOURCES}
        COMMENT "Generating interned strings"
        VERBATIM)
    set(all_outputs ${qstr_outputs})
    # Further generators (message table) register themselves here.
    if(EXISTS ${VERDIL_ROOT}/tools/gen/gen_messages.py)
        set(msg_outputs ${out}/messages.generated.h ${out}/messages.generated.inc)
        add_custom_command(
            OUTPUT ${msg_outputs}
            COMMAND ${Python3_EXECUTABLE} ${VERDIL_ROOT}/tools/gen/gen_messages.py ${CMAKE_BINARY_DIR}
                    ${VERDIL_SCANNED_SOURCES}
            DEPENDS ${VERDIL_ROOT}/tools/gen/gen_messages.py ${VERDIL_SCANNED_SOURCES}
            COMMENT "Compressing messages"
            VERBATIM)
        list(APPEND all_outputs ${msg_outputs})
    endif()
    add_custom_target(${target_name} DEPENDS ${all_outputs})
endfunction()

set(VERDIL_CXX_FLAGS
    -std=c++20 -fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-use-cxa-atexit
    -Wall -Wextra -Wno-missing-field-initializers)
set(VERDIL_INCLUDE_DIRS ${VERDIL_ROOT} ${CMAKE_BINARY_DIR})
