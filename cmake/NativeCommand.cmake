# add_native_command(NAME LIBRARY): the PC program NAME from main.cpp beside it, over
# LIBRARY, which holds the rest so that tests and fuzz targets drive it too (built
# for the fuzzer's coverage when fuzzing); the program goes to bin/.
function(add_native_command name library)
    target_include_directories(${library} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
    if(HARNEL_FUZZ)
        target_compile_options(${library} PRIVATE -fsanitize=fuzzer-no-link)
    endif()
    add_executable(${name} main.cpp)
    target_link_libraries(${name} PRIVATE ${library})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
endfunction()
