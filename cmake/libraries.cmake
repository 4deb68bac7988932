# The libraries that parts of the tree use, found once for the whole tree, each with the oldest
# release that the tree builds with. None is required: the five programs need only a C++20
# compiler and CMake. A part whose library is missing is skipped with a message, in its folder
# (library/, bench/, tools/) or, for the tests, in the top-level list.
#
# PLACE_DEPS_INCLUDE names header folders of other releases of the header-only libraries
# (nanoflann, CLI11), taken in place of the system's packages for each library whose header is
# found there, so that a build can be checked against another release without installing it.

# The oldest releases that the tree builds with, named in the messages of the parts they skip.
set(NANOFLANN_MINIMUM 1.4)    # Debian 12's 1.4.3 calls itself 1.4.2
set(CLI11_MINIMUM 2.1)
set(BOOST_MINIMUM 1.66)       # the R-tree's bulk loading
set(GTEST_MINIMUM 1.10)       # GTEST_SKIP, INSTANTIATE_TEST_SUITE_P
set(BENCHMARK_MINIMUM 1.6)
set(PYTHON_MINIMUM 3.10)      # sys.orig_argv; the scripts check it too (compare/compare.py)

set(PLACE_DEPS_INCLUDE "" CACHE STRING
    "Include folders (a list) of nanoflann or CLI11 releases to build with instead of the system's")

# The header-only library `target` from the first folder of PLACE_DEPS_INCLUDE that holds
# `header`; sets <prefix>_FROM_DEPS to that folder, or to nothing when none holds it.
function(header_library_from_deps prefix target header)
    set(${prefix}_FROM_DEPS "" PARENT_SCOPE)
    if(NOT PLACE_DEPS_INCLUDE)
        return()
    endif()
    find_path(dir ${header} PATHS ${PLACE_DEPS_INCLUDE} NO_DEFAULT_PATH NO_CACHE)
    if(NOT dir)
        return()
    endif()
    # An imported target's include folder is a system one, as the packages' are: the library's
    # own headers are not held to the project's warnings.
    add_library(${target} INTERFACE IMPORTED)
    set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${dir})
    set(${prefix}_FROM_DEPS ${dir} PARENT_SCOPE)
    message(STATUS "${prefix}: the headers in ${dir}")
endfunction()

# nanoflann, for nearflann and its benchmark rows. Whether the release found works is checked
# where nearflann is built (library/).
header_library_from_deps(nanoflann nanoflann::nanoflann nanoflann.hpp)
if(NOT nanoflann_FROM_DEPS)
    find_package(nanoflann ${NANOFLANN_MINIMUM} CONFIG QUIET)
endif()

# CLI11, for the tools' command lines (tools/).
header_library_from_deps(CLI11 CLI11::CLI11 CLI/CLI.hpp)
if(NOT CLI11_FROM_DEPS)
    find_package(CLI11 ${CLI11_MINIMUM} CONFIG QUIET)
endif()

# Boost.Geometry's R-tree (header-only), for nearrtree and its benchmark rows.
find_package(Boost ${BOOST_MINIMUM} CONFIG QUIET)
if(TARGET Boost::headers)
    # Boost 1.74's own headers include headers it has deprecated, with a note on every build.
    set_property(TARGET Boost::headers APPEND
                 PROPERTY INTERFACE_COMPILE_DEFINITIONS BOOST_ALLOW_DEPRECATED_HEADERS)
endif()

# Abseil's flat_hash_map, for keyswiss and its benchmark rows. Abseil's package accepts only a
# request for its own exact release, so none is named: any release with the target will do.
find_package(absl CONFIG QUIET)

if(BUILD_TESTING)
    find_package(GTest ${GTEST_MINIMUM} CONFIG QUIET)
    # The comparison's, the pictures' and the packaging's tests.
    find_package(Python3 ${PYTHON_MINIMUM} COMPONENTS Interpreter QUIET)
endif()
if(BUILD_BENCHMARKS)
    find_package(benchmark ${BENCHMARK_MINIMUM} CONFIG QUIET)
endif()
