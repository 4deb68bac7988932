# add_python_tests(PREFIX MODULE SUITE...): one CTest entry PREFIX.SUITE per test class of the
# unittest module MODULE in the calling folder, so that the classes run side by side. Each finds
# the programs and helpers of this build through PLACE_BIN_DIR and leaves no byte-code behind.
function(add_python_tests prefix module)
    foreach(suite ${ARGN})
        add_test(NAME ${prefix}.${suite}
                 COMMAND ${Python3_EXECUTABLE} -m unittest -v ${module}.${suite}
                 WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
        set_tests_properties(${prefix}.${suite} PROPERTIES
            ENVIRONMENT "PLACE_BIN_DIR=${CMAKE_BINARY_DIR}/bin;PYTHONDONTWRITEBYTECODE=1"
            TIMEOUT 120)
    endforeach()
endfunction()
