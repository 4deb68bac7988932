# The checks of add_program's arguments (program_arguments, cmake/program_list.cmake), run as
# `cmake -D PROGRAM_LIST=<that file> -P` this file: a declaration that the list cannot hold, or
# whose strategy text the JSON list would need to escape, stops the configuration with a message
# that says what is wrong; a good one gets the defaults of its kind.
cmake_minimum_required(VERSION 3.25)

# Runs program_arguments(`arguments`) in a script of its own and hands back its status and its
# messages.
function(run_arguments arguments status_out messages_out)
    set(script ${CMAKE_CURRENT_BINARY_DIR}/program_arguments_case.cmake)
    file(WRITE ${script} "cmake_minimum_required(VERSION 3.25)\ninclude(${PROGRAM_LIST})\n"
                         "program_arguments(${arguments})\n"
                         "message(\"\${program_check} \${program_source} \${program_built}\")\n")
    execute_process(COMMAND ${CMAKE_COMMAND} -P ${script} RESULT_VARIABLE status
                    ERROR_VARIABLE messages)
    file(REMOVE ${script})
    string(REGEX REPLACE "[ \n]+" " " messages "${messages}")
    set(${status_out} ${status} PARENT_SCOPE)
    set(${messages_out} "${messages}" PARENT_SCOPE)
endfunction()

function(expect arguments wanted)
    run_arguments("${arguments}" status messages)
    string(FIND "${messages}" "${wanted}" at)
    if(at EQUAL -1)
        message(SEND_ERROR "program_arguments(${arguments}): status ${status}, "
                           "wanted \"${wanted}\" in: ${messages}")
    endif()
endfunction()

# Each refusal, by the words of its message.
expect([=[nearfirst coord added "a \"quoted\" text"]=] "without quotes or backslashes")
expect([=[nearfirst coord added [[a \ b]]]=] "without quotes or backslashes")
expect([=[nearfirst coord added ""]=] "is a few words on one line")
expect([=[nearfirst box added "a grid"]=] [[kind "box" is none of id;coord]])
expect([=[nearfirst coord new "a grid"]=] [[origin "new" is none of own;library;added]])
expect([=[nearfirst coord added "a grid" CHECK same]=] [[check "same" is none of]])
expect([=[Near-first coord added "a grid"]=] "a name is lower-case letters, digits and _")
expect([=[nearfirst coord added "a grid" SOURCES a.cpp]=] "unknown arguments SOURCES;a.cpp")
# The defaults of each kind, and what a missing library or a false condition leaves unbuilt.
expect([=[nearfirst coord added "a grid"]=] "same_distance nearfirst.cpp TRUE")
expect([=[keyfirst id added "a list" SOURCE other.cpp]=] "same_identifiers other.cpp TRUE")
expect([=[keyfirst id added "a list" CHECK same_lines]=] "same_lines keyfirst.cpp TRUE")
expect([=[nearlib coord library "a tree" LIBRARIES no::such]=] "same_distance nearlib.cpp FALSE")
expect([=[nearlib coord library "a tree" BUILD_IF FALSE]=] "same_distance nearlib.cpp FALSE")
