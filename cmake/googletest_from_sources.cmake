# SPDX-License-Identifier: MIT
# GoogleTest for a cross build, built from its sources (Debian's googletest
# package puts them in /usr/src/googletest); its build defines the targets
# GTest::gtest and GTest::gtest_main that find_package(GTest) gives a native
# build.
set(QUORALEN_GTEST_SOURCES /usr/src/googletest CACHE PATH "GoogleTest's sources for a cross build")
if(NOT EXISTS ${QUORALEN_GTEST_SOURCES}/CMakeLists.txt)
    message(FATAL_ERROR "No GoogleTest sources in ${QUORALEN_GTEST_SOURCES} (Debian: googletest)")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
add_subdirectory(${QUORALEN_GTEST_SOURCES} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
# GoogleTest's own code is not held to the project's warnings.
set_property(TARGET gtest gtest_main PROPERTY COMPILE_OPTIONS "")
