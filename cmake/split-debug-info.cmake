# SPDX-License-Identifier: MIT
# Run by CPack once the zip's files are staged: every program and plug-in
# there loses its debug information, which goes into a zip of its own
# (CPACK_QUORALEN_DEBUG_ZIP), one NAME.debug beside each program's path,
# each program linked to its file by name and checksum (.gnu_debuglink) for
# a debugger given that folder.
file(GLOB_RECURSE binaries LIST_DIRECTORIES false
     "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*.exe"
     "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*.sph"
     "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*.spi")
get_filename_component(debug_name "${CPACK_QUORALEN_DEBUG_ZIP}" NAME_WLE)
set(debug_top "${CPACK_TOPLEVEL_DIRECTORY}/debug-info")
set(debug_root "${debug_top}/${debug_name}")
file(REMOVE_RECURSE "${debug_top}")
foreach(binary IN LISTS binaries)
    file(RELATIVE_PATH relative "${CPACK_TEMPORARY_INSTALL_DIRECTORY}" "${binary}")
    get_filename_component(relative_dir "${relative}" DIRECTORY)
    get_filename_component(name "${binary}" NAME)
    set(debug_dir "${debug_root}/${relative_dir}")
    file(MAKE_DIRECTORY "${debug_dir}")
    execute_process(
        COMMAND "${CPACK_QUORALEN_OBJCOPY}" --only-keep-debug "${binary}" "${name}.debug"
        WORKING_DIRECTORY "${debug_dir}" RESULT_VARIABLE kept)
    execute_process(
        COMMAND "${CPACK_QUORALEN_OBJCOPY}" --strip-all "--add-gnu-debuglink=${name}.debug"
                "${binary}"
        WORKING_DIRECTORY "${debug_dir}" RESULT_VARIABLE stripped)
    if(NOT kept EQUAL 0 OR NOT stripped EQUAL 0)
        message(FATAL_ERROR "cannot split the debug information of ${relative}")
    endif()
endforeach()
file(REMOVE "${CPACK_QUORALEN_DEBUG_ZIP}")
execute_process(
    COMMAND "${CMAKE_COMMAND}" -E tar cf "${CPACK_QUORALEN_DEBUG_ZIP}" --format=zip "${debug_name}"
    WORKING_DIRECTORY "${debug_top}" RESULT_VARIABLE zipped)
if(NOT zipped EQUAL 0)
    message(FATAL_ERROR "cannot write ${CPACK_QUORALEN_DEBUG_ZIP}")
endif()
