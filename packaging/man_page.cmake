# cmake -DHELP2MAN=... -DCOMMAND=... -DDESCRIPTION=... -DVERSION=... -DOUTPUT=... -P man_page.cmake
# Writes OUTPUT, the manual page that help2man makes of COMMAND's --help, whole or not at all.
execute_process(
    COMMAND ${CMAKE_COMMAND} -E env PYTHONDONTWRITEBYTECODE=1
            ${HELP2MAN} --no-info --version-string=${VERSION} --name=${DESCRIPTION}
            --output=${OUTPUT}.new ${COMMAND}
    RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    file(REMOVE ${OUTPUT}.new)
    message(FATAL_ERROR "help2man failed on ${COMMAND}: ${status}")
endif()
file(READ ${OUTPUT}.new page)
# help2man takes a usage's first line for the synopsis and leaves the lines that continue it at
# the top of the description; they go back to the synopsis.
if(page MATCHES "\n\\.SH DESCRIPTION\n\\.IP\n((\\[[^\n]*\n)+)\\.PP\n")
    string(REPLACE "\n" " " continued "${CMAKE_MATCH_1}")
    string(REPLACE "${CMAKE_MATCH_0}" " ${continued}\n.SH DESCRIPTION\n" page "${page}")
    string(REPLACE " \n.SH DESCRIPTION" "\n.SH DESCRIPTION" page "${page}")
endif()
# It knows no argparse usage ("usage:", lower case), which it leaves as the description's first
# lines: they become the synopsis.
if(page MATCHES "\n\\.SH DESCRIPTION\nusage: ([^ \n]+) ([^\n]*)\n(\\.TP\n)?(([^.\n][^\n]*\n)*)\\.PP\n")
    string(REPLACE "\n" " " continued "${CMAKE_MATCH_4}")
    string(STRIP "${CMAKE_MATCH_2} ${continued}" synopsis)
    string(REPLACE "${CMAKE_MATCH_0}"
           "\n.SH SYNOPSIS\n.B ${CMAKE_MATCH_1}\n${synopsis}\n.SH DESCRIPTION\n" page "${page}")
endif()
file(WRITE ${OUTPUT}.new "${page}")
file(RENAME ${OUTPUT}.new ${OUTPUT})
