# The strategy of docs/adding-a-strategy.md, taken from the page itself so that the page cannot
# drift from the build: its C++ block is written into the build tree as the source it names and
# compiled into the test `target`, and its block of CMake, one add_program call, is read with
# add_program's own rules (program_arguments) without declaring a program. The test gets
# PAGE_STRATEGY_NAME, PAGE_STRATEGY_KIND and PAGE_STRATEGY_SOURCE, the file to include.

# The text of the first block of `page_text` fenced as ````language`, in `out`.
function(page_block page_text language out)
    string(FIND "${page_text}" "```${language}\n" start)
    if(start EQUAL -1)
        message(FATAL_ERROR "docs/adding-a-strategy.md: no ```${language} block")
    endif()
    string(LENGTH "```${language}\n" fence)
    math(EXPR start "${start} + ${fence}")
    string(SUBSTRING "${page_text}" ${start} -1 rest)
    string(FIND "${rest}" "\n```" end)
    if(end EQUAL -1)
        message(FATAL_ERROR "docs/adding-a-strategy.md: the ```${language} block has no end")
    endif()
    string(SUBSTRING "${rest}" 0 ${end} block)
    set(${out} "${block}" PARENT_SCOPE)
endfunction()

function(page_strategy target page)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${page})
    file(READ ${page} text)
    page_block("${text}" cpp source_text)
    page_block("${text}" cmake line)
    if(NOT line MATCHES "^add_program\\(([^\n]*)\\)$")
        message(FATAL_ERROR "docs/adding-a-strategy.md: the CMake block is not one add_program "
                            "line: ${line}")
    endif()
    cmake_language(EVAL CODE "program_arguments(${CMAKE_MATCH_1})")
    if(NOT program_origin STREQUAL "added")
        message(FATAL_ERROR "docs/adding-a-strategy.md: the strategy's origin is added, not "
                            "${program_origin}")
    endif()
    set(dir ${CMAKE_CURRENT_BINARY_DIR}/strategy_page)
    get_filename_component(source ${program_source} NAME)
    write_if_changed(${dir}/${source} "${source_text}\n")
    target_include_directories(${target} PRIVATE ${dir})
    target_compile_definitions(${target} PRIVATE PAGE_STRATEGY_NAME=${program_name}
                               PAGE_STRATEGY_KIND=${program_kind}
                               PAGE_STRATEGY_SOURCE="${source}")
endfunction()
