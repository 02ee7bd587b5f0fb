# harnel_timeout(VAR SECONDS): SECONDS for a test's TIMEOUT, times HH_WAIT_SCALE of
# the environment that configures the tree (scripts/test sets it by the machine's
# cores and load), so that a slow machine's tests are not ended as hung.
function(harnel_timeout var seconds)
    set(scale 1)
    if("$ENV{HH_WAIT_SCALE}" MATCHES "^[1-9][0-9]?$")
        set(scale $ENV{HH_WAIT_SCALE})
    endif()
    math(EXPR scaled "${seconds} * ${scale}")
    set(${var} ${scaled} PARENT_SCOPE)
endfunction()

# Win32 tests run under Wine in one test bed per build tree: a qvga handheld
# brought up once (fixture "winebed") and ended after the last test.
macro(harnel_wine_bed)
    set(HARNEL_BED_DIR ${CMAKE_BINARY_DIR}/bed)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/tests/bed/bed-run ${HARNEL_BED_DIR})
    add_test(NAME bed_up COMMAND ${CMAKE_SOURCE_DIR}/tests/bed/bed-up ${HARNEL_BED_DIR})
    harnel_timeout(bed_timeout 180)
    set_tests_properties(bed_up PROPERTIES FIXTURES_SETUP winebed TIMEOUT ${bed_timeout})
    add_test(NAME bed_down COMMAND ${CMAKE_SOURCE_DIR}/tests/bed/bed-down ${HARNEL_BED_DIR})
    harnel_timeout(bed_timeout 60)
    set_tests_properties(bed_down PROPERTIES FIXTURES_CLEANUP winebed TIMEOUT ${bed_timeout})
endmacro()

# add_wine_test(NAME TARGET [TIMEOUT s] [LOCKS res...] [ARGS a...]); TIMEOUT (120 s
# unless given) as on a quiet machine: harnel_timeout scales it.
# LOCKS names what the test holds alone: "device" for the data folder, the Startup
# folder, the radio feed and the pending starts of the one test bed.
function(add_wine_test name target)
    cmake_parse_arguments(W "" "TIMEOUT" "LOCKS;ARGS" ${ARGN})
    if(NOT W_TIMEOUT)
        set(W_TIMEOUT 120)
    endif()
    harnel_timeout(W_TIMEOUT ${W_TIMEOUT})
    add_test(NAME ${name} COMMAND ${target} ${W_ARGS})
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED winebed TIMEOUT ${W_TIMEOUT})
    if(W_LOCKS)
        set_tests_properties(${name} PROPERTIES RESOURCE_LOCK "${W_LOCKS}")
    endif()
endfunction()
