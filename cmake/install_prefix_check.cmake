# Run by `cmake --install` before any file is copied: refuses a prefix that
# the launcher entry written at the end of the install could not name, so a
# refused install leaves nothing behind and the build folder's manifest
# still lists the install that is really there.
get_filename_component(qarn_install_prefix "${CMAKE_INSTALL_PREFIX}" ABSOLUTE)
set(qarn_installed_program "${qarn_install_prefix}/bin/corvane")
# The desktop's launcher looks the program up before it reads "%%" back as
# "%", and an entry's value holds no line breaks or tabs.
if(qarn_installed_program MATCHES "[%\n\r\t]")
  message(FATAL_ERROR "The launcher entry cannot name ${qarn_installed_program}: install into a folder without % or line breaks")
endif()
# An entry is UTF-8 text: the launcher drops an Exec that is not, and the
# entry then starts nothing.
execute_process(COMMAND printf %s "${qarn_installed_program}"
                COMMAND iconv -f UTF-8 -t UTF-8
                OUTPUT_QUIET ERROR_QUIET RESULTS_VARIABLE qarn_prefix_utf8)
list(GET qarn_prefix_utf8 1 qarn_prefix_utf8)
if(NOT qarn_prefix_utf8 EQUAL 0)
  message(FATAL_ERROR "The launcher entry cannot name ${qarn_installed_program}: install into a folder whose name is UTF-8 text")
endif()
