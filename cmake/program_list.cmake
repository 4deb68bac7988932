# The one list of programs: every program that the comparison runs and the tests hold to the
# drivers' contract is declared once, by add_program, with the kind of query it answers, where it
# comes from, its strategy in a few words and how its answers are checked. write_program_list()
# writes the list, once every folder has declared its programs, for each language that reads it:
#   <build>/compare/programs.json   the comparison (compare/programs.py), installed beside it;
#   <build>/generated/program_list.inc   rows of the tests' place_programs (tests/support.h);
#   <build>/generated/strategy_list.inc   rows of the strategies library's trios
#       (src/listed_strategies.h), for the tests and the fuzzers;
#   <build>/generated/library_strategy_list.inc   the same of library_strategies, for its test.
# The C++ files hold one macro call a row, from the templates beside this file; the headers that
# include them say what a row becomes.
#
# Kinds: "id" (one identifier a line, id_query) or "coord" (longitude and latitude, coord_query).
# Origins: "own" (the five), "library" (library/, backed by a library of the field), "added" (a
# strategy in one file beside the five). Checks name a function of compare/agreement.py:
# "file" (a linear twin, held against the place file itself), "same_lines",
# "same_identifiers", "same_distance" (against the linear twin of the kind).

set(PLACE_PROGRAM_KINDS id coord)
set(PLACE_PROGRAM_ORIGINS own library added)
set(PLACE_PROGRAM_CHECKS file same_lines same_identifiers same_distance)
set(PLACE_PROGRAM_TEMPLATES ${CMAKE_CURRENT_LIST_DIR})

# Declares one program, built from one source file that defines, in the namespace NAME, the trio
# of the driver of its kind with external linkage (`extern const coord_query::trio trio`, or
# id_query::trio, or a header declaring it) and no main:
#
#   add_program(NAME KIND ORIGIN "STRATEGY" [CHECK check] [SOURCE file]
#               [LIBRARIES target...] [BUILD_IF condition])
#
# KIND is id or coord; ORIGIN is own, library or added; STRATEGY is the program's cell in the
# comparison's tables, a few words on one line without quotes or backslashes. Its answers are
# checked as strictly as its kind allows unless CHECK says otherwise: an identifier program must
# find the identifiers keyscan finds (same_identifiers), a nearest-place program must answer at
# exactly nearscan's distance (same_distance). SOURCE is NAME.cpp unless given. The program links
# LIBRARIES; it is declared as not built, so that the comparison can say why it does not run, when
# one of them is not a target or BUILD_IF is false.
#
# A program built is bin/NAME, with its main generated from program_main.cpp.in (one call of its
# driver with NAME::trio); it is installed, and its source joins the strategies library where the
# tests, benchmarks and fuzzers call its trio: `strategies` (with the observation hooks) for the
# five and the added ones, `library_strategies` for the library programs.
function(add_program name kind origin strategy)
    program_arguments(${ARGV})
    enter_program(${name} ${kind} ${origin} ${program_check} "${strategy}" ${program_built})
    if(NOT program_built)
        return()
    endif()

    get_filename_component(source ${program_source} ABSOLUTE)
    set(driver ${kind}_query)
    set(main ${CMAKE_BINARY_DIR}/generated/${name}_main.cpp)
    configure_file(${PLACE_PROGRAM_TEMPLATES}/program_main.cpp.in ${main} @ONLY)
    add_executable(${name} ${source} ${main})
    target_link_libraries(${name} PRIVATE places ${program_libraries})
    if(origin STREQUAL "library")
        set(strategies library_strategies)
        set_property(GLOBAL APPEND PROPERTY LIBRARY_PROGRAMS ${name})
    else()
        set(strategies strategies)
    endif()
    target_sources(${strategies} PRIVATE ${source})
    target_link_libraries(${strategies} PRIVATE ${program_libraries})
    install(TARGETS ${name} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endfunction()

# Reads and checks add_program's arguments, and sets in the caller's scope program_name,
# program_kind, program_origin, program_strategy, program_check, program_source,
# program_libraries and program_built (whether the program can be built here). A wrong argument
# stops the configuration with a message.
function(program_arguments name kind origin strategy)
    cmake_parse_arguments(PARSE_ARGV 4 arg "" "CHECK;SOURCE;BUILD_IF" "LIBRARIES")
    if(arg_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "add_program(${name}): unknown arguments ${arg_UNPARSED_ARGUMENTS}")
    endif()
    if(kind STREQUAL "id")
        set(check same_identifiers)
    else()
        set(check same_distance)
    endif()
    if(arg_CHECK)
        set(check ${arg_CHECK})
    endif()
    foreach(field kind origin check)
        string(TOUPPER ${field} upper)
        if(NOT ${field} IN_LIST PLACE_PROGRAM_${upper}S)
            message(FATAL_ERROR "add_program(${name}): ${field} \"${${field}}\" is none of "
                                "${PLACE_PROGRAM_${upper}S}")
        endif()
    endforeach()
    if(NOT name MATCHES "^[a-z][a-z0-9_]*$")
        message(FATAL_ERROR "add_program(${name}): a name is lower-case letters, digits and _, "
                            "and is the C++ namespace of its trio")
    endif()
    # A table cell of one line, and a JSON string without escapes.
    if(strategy STREQUAL "" OR strategy MATCHES "[\"\\\\\n\r\t]")
        message(FATAL_ERROR "add_program(${name}): the strategy \"${strategy}\" is a few words "
                            "on one line, without quotes or backslashes")
    endif()
    set(built TRUE)
    if(DEFINED arg_BUILD_IF AND NOT arg_BUILD_IF OR "BUILD_IF" IN_LIST arg_KEYWORDS_MISSING_VALUES)
        set(built FALSE)
    endif()
    foreach(library IN LISTS arg_LIBRARIES)
        if(NOT TARGET ${library})
            set(built FALSE)
        endif()
    endforeach()
    set(source ${name}.cpp)
    if(arg_SOURCE)
        set(source ${arg_SOURCE})
    endif()
    foreach(field name kind origin strategy check source built)
        set(program_${field} "${${field}}" PARENT_SCOPE)
    endforeach()
    set(program_libraries ${arg_LIBRARIES} PARENT_SCOPE)
endfunction()

# Enters the program `name`, whose fields program_arguments checked, in the list. BUILT is TRUE
# for a program built in this tree.
function(enter_program name kind origin check strategy built)
    get_property(listed GLOBAL PROPERTY PLACE_PROGRAM_LIST)
    if(name IN_LIST listed)
        message(FATAL_ERROR "add_program(${name}): the program is declared twice")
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

# Writes `content` to `path` as it is, touching the file only when it changes, so that a new
# configure rebuilds nothing that reads it.
function(write_if_changed path content)
    file(WRITE ${path}.new "${content}")
    configure_file(${path}.new ${path} COPYONLY)
    file(REMOVE ${path}.new)
endfunction()

# Writes the list in its three forms and installs the comparison's. Called once, at the end of
# the top folder, when every program is declared.
function(write_program_list)
    get_property(listed GLOBAL PROPERTY PLACE_PROGRAM_LIST)
    set(json "[]")
    set(index 0)
    set(program_rows "")
    set(strategy_rows "")
    set(library_rows "")
    foreach(name IN LISTS listed)
        foreach(field kind origin check strategy built)
            string(TOUPPER ${field} upper)
            get_property(${field} GLOBAL PROPERTY PLACE_PROGRAM_${name}_${upper})
        endforeach()
        if(built)
            set(built true)
        else()
            set(built false)
        endif()
        # Every text was checked by enter_program to need no escape inside a JSON string.
        set(entry "{}")
        foreach(field name kind origin check strategy)
            string(JSON entry SET "${entry}" ${field} "\"${${field}}\"")
        endforeach()
        string(JSON entry SET "${entry}" built ${built})
        string(JSON json SET "${json}" ${index} "${entry}")
        math(EXPR index "${index} + 1")
        if(NOT built)
            continue()
        endif()
        string(APPEND program_rows "PLACE_PROGRAM(${name}, ${kind}, ${origin}, ${check})\n")
        # The library programs' trios are in library_strategies, which the fuzzers do not link.
        if(origin STREQUAL "library")
            string(APPEND library_rows "LISTED_STRATEGY(${name}, ${kind})\n")
        else()
            string(APPEND strategy_rows "LISTED_STRATEGY(${name}, ${kind})\n")
        endif()
    endforeach()
    write_if_changed(${CMAKE_BINARY_DIR}/compare/programs.json "${json}\n")
    string(STRIP "${program_rows}" rows)
    configure_file(${PLACE_PROGRAM_TEMPLATES}/program_list.inc.in
                   ${CMAKE_BINARY_DIR}/generated/program_list.inc @ONLY)
    set(what "whose trio is in the strategies library, the five and those added")
    string(STRIP "${strategy_rows}" rows)
    configure_file(${PLACE_PROGRAM_TEMPLATES}/strategy_list.inc.in
                   ${CMAKE_BINARY_DIR}/generated/strategy_list.inc @ONLY)
    set(what "backed by a library of the field, whose trio is in library_strategies")
    string(STRIP "${library_rows}" rows)
    configure_file(${PLACE_PROGRAM_TEMPLATES}/strategy_list.inc.in
                   ${CMAKE_BINARY_DIR}/generated/library_strategy_list.inc @ONLY)
    install(FILES ${CMAKE_BINARY_DIR}/compare/programs.json
            DESTINATION ${PLACE_DATA_DIR}/compare)
endfunction()
