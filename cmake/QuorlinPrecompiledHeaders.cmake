# Precompiled headers for the product's libraries. Most of a light file's compile time was GCC
# reading the standard library again (C++20's <algorithm>, <chrono> and <functional> take about a
# second in every file), and in the SDK, the simulator and the window layer Asio or Qt Widgets on
# top. Each library reads them once per build instead:
#
#   quorlin_precompile(target)                  the standard headers, shared by every library
#                                               compiled with the common flags
#   quorlin_precompile(target HEADERS h...)     its own set: the standard headers and h...
#   quorlin_precompile(target LIKE other)       the set of `other`, built with the same flags
#   ... WITHOUT file...                         these files of the target read their headers
#
# GCC 12 forgets the "#pragma GCC diagnostic" lines of a precompiled header (GCC bug 64117,
# mended in GCC 13). libstdc++'s <bits/char_traits.h> turns off -Warray-bounds and
# -Wstringop-overflow around its memcpy with such lines, so a file whose string concatenation
# trips that false alarm fails with the set where it builds without it. Such a file is listed
# under WITHOUT, which keeps every warning for our own code.
#
# A set is good only for files compiled with the flags and macros it was made with. GCC refuses
# one that is not (-Winvalid-pch, an error under -Werror), so a mismatch breaks the build instead
# of slowing it quietly. Programs are left out: they are compiled with -fPIE, the libraries with
# -fPIC. So are the site's passwords, whose libsecret flags (-pthread) define _REENTRANT. Only for
# GCC: clang refuses a set made with other macros, and the fuzz build is small.
# -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON turns them off, to check that every file includes what
# it uses.

set(QUORLIN_STANDARD_HEADERS
    <algorithm> <array> <atomic> <cerrno> <charconv> <chrono> <condition_variable> <cstddef>
    <cstdint> <cstdio> <cstdlib> <cstring> <deque> <functional> <map> <memory> <mutex> <optional>
    <set> <span> <string> <string_view> <system_error> <thread> <utility> <vector>)

set(QUORLIN_PRECOMPILE OFF)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND NOT CMAKE_DISABLE_PRECOMPILE_HEADERS)
    set(QUORLIN_PRECOMPILE ON)
endif()

# ccache takes a file compiled with a precompiled header only when told that the macros and
# __TIME__ cannot be seen through it (its "pch_defines,time_macros" sloppiness); without that it
# compiles every such file again. Added to whatever the cache is already set to.
function(_quorlin_precompile_cache target)
    get_target_property(launcher ${target} CXX_COMPILER_LAUNCHER)
    if(NOT launcher)
        return()
    endif()
    list(GET launcher 0 program)
    get_filename_component(name "${program}" NAME)
    if(NOT name STREQUAL "ccache")
        return()
    endif()
    execute_process(COMMAND ${program} --get-config sloppiness
                    OUTPUT_VARIABLE sloppiness OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    string(REPLACE " " "" sloppiness "${sloppiness}")
    string(REPLACE "," ";" sloppiness "${sloppiness}")
    list(APPEND sloppiness pch_defines time_macros)
    list(REMOVE_DUPLICATES sloppiness)
    list(REMOVE_ITEM sloppiness "")
    list(JOIN sloppiness "," sloppiness)
    set_property(TARGET ${target} PROPERTY CXX_COMPILER_LAUNCHER
                 ${CMAKE_COMMAND} -E env CCACHE_SLOPPINESS=${sloppiness} ${launcher})
endfunction()

# The standard set is shared by every library compiled with the common flags. Its owner is an
# empty file compiled with them.
if(QUORLIN_PRECOMPILE)
    set(_quorlin_standard_source ${CMAKE_BINARY_DIR}/quorlin_standard_headers.cpp)
    file(CONFIGURE OUTPUT ${_quorlin_standard_source}
         CONTENT "// Compiled only to make the precompiled standard headers.\n")
    add_library(quorlin_standard_headers OBJECT ${_quorlin_standard_source})
    target_link_libraries(quorlin_standard_headers PRIVATE quorlin_options)
    target_precompile_headers(quorlin_standard_headers PRIVATE ${QUORLIN_STANDARD_HEADERS})
    _quorlin_precompile_cache(quorlin_standard_headers)
endif()

function(quorlin_precompile target)
    if(NOT QUORLIN_PRECOMPILE)
        return()
    endif()
    cmake_parse_arguments(ARG "" "LIKE" "HEADERS;WITHOUT" ${ARGN})
    if(ARG_LIKE)
        target_precompile_headers(${target} REUSE_FROM ${ARG_LIKE})
    elseif(ARG_HEADERS)
        target_precompile_headers(${target} PRIVATE ${QUORLIN_STANDARD_HEADERS} ${ARG_HEADERS})
    else()
        target_precompile_headers(${target} REUSE_FROM quorlin_standard_headers)
    endif()
    if(ARG_WITHOUT)
        set_source_files_properties(${ARG_WITHOUT} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
    _quorlin_precompile_cache(${target})
endfunction()
