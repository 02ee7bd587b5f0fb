# Win32 tests run under Wine in one test bed per build tree: a qvga handheld
# brought up once (fixture "winebed") and ended after the last test.
macro(harnel_wine_bed)
    set(HARNEL_BED_DIR ${CMAKE_BINARY_DIR}/bed)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/tests/bed/bed-run ${HARNEL_BED_DIR})
    add_test(NAME bed_up COMMAND ${CMAKE_SOURCE_DIR}/tests/bed/bed-up ${HARNEL_BED_DIR})
    set_tests_properties(bed_up PROPERTIES FIXTURES_SETUP winebed TIMEOUT 180)
    add_test(NAME bed_down COMMAND ${CMAKE_SOURCE_DIR}/tests/bed/bed-down ${HARNEL_BED_DIR})
    set_tests_properties(bed_down PROPERTIES FIXTURES_CLEANUP winebed TIMEOUT 60)
endmacro()

# add_wine_test(NAME TARGET [TIMEOUT s] [LOCKS res...] [ARGS a...])
# LOCKS names what the test holds alone: "device" for the data folder, the Startup
# folder, the radio feed and the pending starts of the one test bed.
function(add_wine_test name target)
    cmake_parse_arguments(W "" "TIMEOUT" "LOCKS;ARGS" ${ARGN})
    if(NOT W_TIMEOUT)
        set(W_TIMEOUT 120)
    endif()
    add_test(NAME ${name} COMMAND ${target} ${W_ARGS})
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED winebed TIMEOUT ${W_TIMEOUT})
    if(W_LOCKS)
        set_tests_properties(${name} PROPERTIES RESOURCE_LOCK "${W_LOCKS}")
    endif()
endfunction()
