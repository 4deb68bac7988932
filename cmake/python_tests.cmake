# add_python_tests(PREFIX [FOLDER DIR] [ENVIRONMENT VAR=VALUE...] [RESOURCE_LOCK NAME]): one
# CTest entry PREFIX.MODULE for each test module (test_*.py) of DIR (default: the calling
# folder), found by its file name, so that a new module, class or test runs without being
# entered anywhere: unittest finds the classes in each module. The tests run from the top of the
# tree, the import root of the project's Python (compare and pictures are packages there); each
# finds the programs and helpers of this build through PLACE_BIN_DIR and leaves no byte-code
# behind.
function(add_python_tests prefix)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "FOLDER;RESOURCE_LOCK" "ENVIRONMENT")
    if(NOT arg_FOLDER)
        set(arg_FOLDER ${CMAKE_CURRENT_SOURCE_DIR})
    endif()
    cmake_path(ABSOLUTE_PATH arg_FOLDER BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
    file(RELATIVE_PATH package ${PROJECT_SOURCE_DIR} ${arg_FOLDER})
    string(REPLACE "/" "." package "${package}")
    set(env PLACE_BIN_DIR=${CMAKE_BINARY_DIR}/bin PYTHONDONTWRITEBYTECODE=1 ${arg_ENVIRONMENT})
    file(GLOB modules CONFIGURE_DEPENDS ${arg_FOLDER}/test_*.py)
    foreach(path ${modules})
        get_filename_component(module ${path} NAME_WE)
        add_test(NAME ${prefix}.${module}
                 COMMAND ${Python3_EXECUTABLE} -m unittest -v ${package}.${module}
                 WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
        set_tests_properties(${prefix}.${module} PROPERTIES
            ENVIRONMENT "${env}"
            TIMEOUT 120)
        if(arg_RESOURCE_LOCK)
            set_tests_properties(${prefix}.${module} PROPERTIES RESOURCE_LOCK ${arg_RESOURCE_LOCK})
        endif()
    endforeach()
endfunction()
