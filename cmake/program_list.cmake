# The one list of programs: every program that the comparison runs and the tests hold to the
# drivers' contract is entered here once, with the kind of query it answers, its strategy in a
# few words, where it comes from and how its answers are checked. write_program_list() writes the
# list, once every folder has entered its programs, for each language that reads it:
#   <build>/compare/programs.json   the comparison (compare/programs.py), installed beside it;
#   <build>/generated/program_list.inc   rows of the tests' place_programs (tests/support.cpp);
#   <build>/generated/strategy_list.h   the trios of the strategies library, for the fuzzers.
#
# Kinds: "id" (one identifier a line, id_query) or "coord" (longitude and latitude, coord_query).
# Origins: "own" (the five), "library" (library/, backed by a library of the field), "added" (a
# strategy in one file, add_strategy_program). Checks name a function of compare/agreement.py:
# "file" (a linear twin, held against the place file itself), "same_lines",
# "same_identifiers", "same_distance" (against the linear twin of the kind).

set(PLACE_PROGRAM_KINDS id coord)
set(PLACE_PROGRAM_ORIGINS own library added)
set(PLACE_PROGRAM_CHECKS file same_lines same_identifiers same_distance)

# Enters the program `name` in the list. BUILT is TRUE for a program built in this tree; a library
# program whose library was not found is entered with FALSE, so that the comparison can say why
# it does not run.
function(enter_program name kind origin check strategy built)
    foreach(field kind origin check)
        string(TOUPPER ${field} upper)
        if(NOT ${field} IN_LIST PLACE_PROGRAM_${upper}S)
            message(FATAL_ERROR "program ${name}: ${field} \"${${field}}\" is none of "
                                "${PLACE_PROGRAM_${upper}S}")
        endif()
    endforeach()
    if(NOT name MATCHES "^[a-z][a-z0-9_]*$")
        message(FATAL_ERROR "program \"${name}\": a name is lower-case letters, digits and _, "
                            "and is the C++ namespace of its trio")
    endif()
    get_property(listed GLOBAL PROPERTY PLACE_PROGRAM_LIST)
    if(name IN_LIST listed)
        message(FATAL_ERROR "program ${name} is entered twice")
    endif()
    set_property(GLOBAL APPEND PROPERTY PLACE_PROGRAM_LIST ${name})
    foreach(field kind origin check strategy built)
        string(TOUPPER ${field} upper)
        set_property(GLOBAL PROPERTY PLACE_PROGRAM_${name}_${upper} "${${field}}")
    endforeach()
endfunction()

# The names of the built programs of the list, in its order.
function(built_programs out)
    get_property(listed GLOBAL PROPERTY PLACE_PROGRAM_LIST)
    set(names "")
    foreach(name IN LISTS listed)
        get_property(built GLOBAL PROPERTY PLACE_PROGRAM_${name}_BUILT)
        if(built)
            list(APPEND names ${name})
        endif()
    endforeach()
    set(${out} ${names} PARENT_SCOPE)
endfunction()

# `text` as the inside of a JSON or C++ string literal, which escape the same two characters.
function(quoted_text out text)
    string(REPLACE "\\" "\\\\" text "${text}")
    string(REPLACE "\"" "\\\"" text "${text}")
    set(${out} "\"${text}\"" PARENT_SCOPE)
endfunction()

# Writes `content` to `path` as it is, touching the file only when it changes, so that a new
# configure rebuilds nothing that reads it.
function(write_if_changed path content)
    file(WRITE ${path}.new "${content}")
    configure_file(${path}.new ${path} COPYONLY)
    file(REMOVE ${path}.new)
endfunction()

# A new strategy in one file:
#   add_strategy_program(NAME KIND SOURCE "DESCRIPTION" [CHECK CHECK])
# SOURCE defines, in namespace NAME, the trio of the driver of KIND with external linkage
# (`extern const coord_query::trio trio = {...};`, or id_query::trio, or a header declaring it),
# and no main (one under #ifndef STRATEGIES_ONLY is left out): the main is generated here, one
# call of the driver. The program is built into bin/ and installed, its trio
# is added to the strategies library (the tests and fuzzers call it there), and it is entered in
# the list as an added program, checked as strictly as its kind allows unless CHECK says more:
# the identifiers keyscan finds (same_identifiers) or exactly nearscan's distance
# (same_distance). See docs/adding-a-strategy.md.
function(add_strategy_program name kind source description)
    cmake_parse_arguments(PARSE_ARGV 4 arg "" "CHECK" "")
    if(arg_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "add_strategy_program(${name}): unknown arguments "
                            "${arg_UNPARSED_ARGUMENTS}")
    endif()
    if(kind STREQUAL "id")
        set(driver id_query)
        set(check same_identifiers)
    elseif(kind STREQUAL "coord")
        set(driver coord_query)
        set(check same_distance)
    else()
        message(FATAL_ERROR "add_strategy_program(${name}): KIND is id or coord, not \"${kind}\"")
    endif()
    if(arg_CHECK)
        set(check ${arg_CHECK})
    endif()
    enter_program(${name} ${kind} added ${check} "${description}" TRUE)

    set(main ${CMAKE_BINARY_DIR}/generated/${name}_main.cpp)
    write_if_changed(${main}
"// The main of ${name}, written by add_strategy_program: its trio, defined in its source, run
// by the ${driver} driver.
#include \"${driver}.h\"

namespace ${name} {
extern const ${driver}::trio trio;
}

int main(int argc, char **argv) { return ${driver}_loop(argc, argv, ${name}::trio); }
")
    get_filename_component(source ${source} ABSOLUTE)
    add_executable(${name} ${source} ${main})
    # As in the strategies library: a main that the source may still hold is left out.
    target_compile_definitions(${name} PRIVATE STRATEGIES_ONLY)
    target_link_libraries(${name} PRIVATE places)
    target_sources(strategies PRIVATE ${source})
    install(TARGETS ${name} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endfunction()

# Writes the list in its three forms and installs the comparison's. Called once, at the end of
# the top folder, when every program is entered.
function(write_program_list)
    get_property(listed GLOBAL PROPERTY PLACE_PROGRAM_LIST)
    set(json "")
    set(test_rows "")
    set(declarations "")
    set(trio_rows "")
    foreach(name IN LISTS listed)
        foreach(field kind origin check strategy built)
            string(TOUPPER ${field} upper)
            get_property(${field} GLOBAL PROPERTY PLACE_PROGRAM_${name}_${upper})
        endforeach()
        quoted_text(strategy_text "${strategy}")
        if(built)
            set(built_text true)
        else()
            set(built_text false)
        endif()
        if(NOT json STREQUAL "")
            string(APPEND json ",\n")
        endif()
        string(APPEND json
               "  {\"name\": \"${name}\", \"kind\": \"${kind}\", \"origin\": \"${origin}\", "
               "\"check\": \"${check}\", \"strategy\": ${strategy_text}, \"built\": ${built_text}}")
        if(NOT built)
            continue()
        endif()
        if(kind STREQUAL "id")
            set(query_kind identifier)
            set(driver id_query)
        else()
            set(query_kind coordinate)
            set(driver coord_query)
        endif()
        string(APPEND test_rows
               "{\"${name}\", ${query_kind}, program_origin::${origin}, \"${check}\"},\n")
        # The library programs' trios are in library_strategies, which the fuzzers do not link.
        if(NOT origin STREQUAL "library")
            string(APPEND declarations
                   "namespace ${name} {\nextern const ${driver}::trio trio;\n}\n")
            if(kind STREQUAL "id")
                string(APPEND trio_rows "    {\"${name}\", &${name}::trio, nullptr},\n")
            else()
                string(APPEND trio_rows "    {\"${name}\", nullptr, &${name}::trio},\n")
            endif()
        endif()
    endforeach()
    write_if_changed(${CMAKE_BINARY_DIR}/compare/programs.json "[\n${json}\n]\n")
    write_if_changed(${CMAKE_BINARY_DIR}/generated/program_list.inc "// Written by CMake from the one list of programs (cmake/program_list.cmake).\n${test_rows}")
    write_if_changed(${CMAKE_BINARY_DIR}/generated/strategy_list.h
"// Written by CMake from the one list of programs (cmake/program_list.cmake): the trio of every
// strategy of the strategies library, the five and those added, as their mains run them.
#pragma once

#include \"coord_query.h\"
#include \"id_query.h\"

${declarations}
// One strategy of the list; exactly one of its trios is set, by its kind.
struct listed_strategy {
    const char *name;
    const id_query::trio *id;
    const coord_query::trio *coord;
};

inline const listed_strategy listed_strategies[] = {
${trio_rows}};
")
    install(FILES ${CMAKE_BINARY_DIR}/compare/programs.json
            DESTINATION ${PLACE_DATA_DIR}/compare)
endfunction()
