# Whether the nanoflann that was found (the target nanoflann::nanoflann) compiles nearflann's
# strategy, checked at configure time, so that a release whose interface moved past the
# compatibility layer (library/nanoflann_compat.h) leaves nearflann and its benchmark rows out
# with a message naming the release, and the rest of the tree builds.

# The release of the nanoflann header in `dir`, as MAJOR.MINOR.PATCH, from its NANOFLANN_VERSION
# (0xMmp up to 1.6, 0xMMmmpp since); "of unknown release" when the header does not say.
function(nanoflann_release dir out)
    set(${out} "of unknown release" PARENT_SCOPE)
    file(STRINGS ${dir}/nanoflann.hpp line REGEX "^#define NANOFLANN_VERSION 0x[0-9A-Fa-f]+")
    string(REGEX MATCH "0x[0-9A-Fa-f]+" hex "${line}")
    if(NOT hex)
        return()
    endif()
    math(EXPR v "${hex}")
    if(v LESS 4096)
        math(EXPR major "${v} / 256")
        math(EXPR minor "(${v} / 16) % 16")
        math(EXPR patch "${v} % 16")
    else()
        math(EXPR major "${v} / 65536")
        math(EXPR minor "(${v} / 256) % 256")
        math(EXPR patch "${v} % 256")
    endif()
    set(${out} "${major}.${minor}.${patch}" PARENT_SCOPE)
endfunction()

# Sets `out` to true when `source` (nearflann.cpp) compiles against nanoflann::nanoflann with the
# tree's language level and warnings; otherwise to false, with a warning that names the release
# and where the compiler's words are.
function(check_nanoflann source out)
    get_target_property(dirs nanoflann::nanoflann INTERFACE_INCLUDE_DIRECTORIES)
    find_path(dir nanoflann.hpp PATHS ${dirs} NO_DEFAULT_PATH NO_CACHE)
    set(release "of unknown release")
    if(dir)
        nanoflann_release(${dir} release)
    endif()
    set(flags ${PLACE_WARNINGS})
    if(CMAKE_COMPILE_WARNING_AS_ERROR)
        list(APPEND flags -Werror)
    endif()
    get_filename_component(source_dir ${source} DIRECTORY)
    set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)  # compiled, not linked
    # Not cached: the release found can change from one configure to the next.
    try_compile(works
        SOURCES ${source}
        NO_CACHE
        COMPILE_DEFINITIONS ${flags}
        CMAKE_FLAGS "-DINCLUDE_DIRECTORIES=${PROJECT_SOURCE_DIR}/src;${source_dir}"
        LINK_LIBRARIES nanoflann::nanoflann
        CXX_STANDARD 20 CXX_STANDARD_REQUIRED ON CXX_EXTENSIONS OFF
        OUTPUT_VARIABLE log)
    if(works)
        message(STATUS "nanoflann ${release} (${dir}): nearflann builds with it")
        set(${out} TRUE PARENT_SCOPE)
    else()
        set(log_file ${CMAKE_CURRENT_BINARY_DIR}/nanoflann_check.log)
        file(WRITE ${log_file} "${log}")
        message(WARNING "nanoflann ${release} (${dir}) does not compile nearflann's strategy: "
                        "nearflann and its benchmark rows are not built. The compiler's "
                        "output is in ${log_file}.")
        set(${out} FALSE PARENT_SCOPE)
    endif()
endfunction()
