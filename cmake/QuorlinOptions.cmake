# One INTERFACE target carries the language level, the warnings and the sanitizers, so that
# every library and program of ours is built the same way. Third-party headers are included
# as SYSTEM and stay out of -Werror.
add_library(quorlin_options INTERFACE)
target_compile_features(quorlin_options INTERFACE cxx_std_20)
target_compile_options(quorlin_options INTERFACE -Wall -Wextra -Wpedantic -Werror)

if(QUORLIN_SANITIZE)
    list(JOIN QUORLIN_SANITIZE "," _quorlin_sanitizers)
    # -O1 and line tables only: a sanitizer's report needs file and line, not full debug info,
    # and at -O2 with full debug info the instrumented build took twice as long to compile.
    # Placed after the build type's flags, so these win.
    set(_quorlin_sanitize_flags -fsanitize=${_quorlin_sanitizers} -fno-omit-frame-pointer -O1 -g1)
    if("undefined" IN_LIST QUORLIN_SANITIZE)
        list(APPEND _quorlin_sanitize_flags -fno-sanitize-recover=undefined)
    endif()
    # Applied to the whole build (not only quorlin_options) so that ThreadSanitizer sees
    # every access, our static libraries and the shared SDK alike.
    add_compile_options(${_quorlin_sanitize_flags})
    add_link_options(${_quorlin_sanitize_flags})
elseif(NOT QUORLIN_BUILD_FUZZERS AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
    # Debian's hardening: checked string and memory calls, stack canaries, and a relocation table
    # made read-only before main runs. Not under the sanitizers, whose own checks replace these
    # (ASan and _FORTIFY_SOURCE intercept the same calls), and not without optimisation, where
    # _FORTIFY_SOURCE does nothing.
    add_compile_options(-D_FORTIFY_SOURCE=2 -fstack-protector-strong)
    add_link_options(-Wl,-z,relro -Wl,-z,now)
endif()

# A release is built at -O2, as Debian builds its packages: CMake's -O3 took a sixth more compile
# time for the demo's four programs, which spend their time waiting on the network and the screen.
string(REPLACE "-O3" "-O2" CMAKE_C_FLAGS_RELEASE "${CMAKE_C_FLAGS_RELEASE}")
string(REPLACE "-O3" "-O2" CMAKE_CXX_FLAGS_RELEASE "${CMAKE_CXX_FLAGS_RELEASE}")

# The release and AddressSanitizer tests run two at a time (scripts/test). Every test of the
# machine's own network namespace holds this lock: they share its loopback addresses and fixed
# ports, so they still run one after another. A lab test (lock "lab") works in namespaces of its
# own, which lead nowhere but to each other, and runs beside them; the lab tests mostly wait on
# reboots, timers and retries.
set(QUORLIN_HOST_LOCK host)

# Registers one GoogleTest program: quorlin_add_test(NAME sources... LIBS libs...)
include(GoogleTest)
function(quorlin_add_test name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;PROPERTIES" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE quorlin_options GTest::gtest GTest::gtest_main ${ARG_LIBS})
    # The resource locks go with the environment below: a test may hold more than one.
    cmake_parse_arguments(PROPERTY "" "RESOURCE_LOCK" "" ${ARG_PROPERTIES})
    set(locks ${PROPERTY_RESOURCE_LOCK})
    if(NOT "lab" IN_LIST locks)
        list(APPEND locks ${QUORLIN_HOST_LOCK})
    endif()
    gtest_discover_tests(${name}
        WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
        DISCOVERY_TIMEOUT 60
        PROPERTIES
            TIMEOUT 120
            ${PROPERTY_UNPARSED_ARGUMENTS})
    # gtest_discover_tests flattens list-valued PROPERTIES (only the first variable of an
    # ENVIRONMENT list would arrive), so the environment is set by a second include file that
    # ctest reads after the discovered tests have been added.
    # No test reaches the desktop's session bus, so none reads or writes the user's keyring; a
    # test that needs a Secret Service starts one of its own.
    set(environment "QT_QPA_PLATFORM=offscreen" "QUORLIN_BIN_DIR=${CMAKE_BINARY_DIR}/bin"
        "QUORLIN_TEST_DATA=${PROJECT_SOURCE_DIR}/tests/data"
        "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/quorlin-tests-use-no-session-bus")
    set(script "${CMAKE_CURRENT_BINARY_DIR}/${name}_environment.cmake")
    file(WRITE "${script}" "foreach(test IN LISTS ${name}_TESTS)\n"
        "  set_tests_properties(\"\${test}\" PROPERTIES ENVIRONMENT [==[${environment}]==]\n"
        "                       RESOURCE_LOCK [==[${locks}]==])\n"
        "endforeach()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/QuorlinPrecompiledHeaders.cmake)
