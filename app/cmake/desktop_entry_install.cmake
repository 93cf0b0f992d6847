# Run by `cmake --install`: writes the launcher entry for this install's
# prefix and installs it. CORVANE_APP_ID, CORVANE_ENTRY_TEMPLATE and
# CORVANE_ENTRY_STAGE come from the install rule.
get_filename_component(corvane_prefix "${CMAKE_INSTALL_PREFIX}" ABSOLUTE)
set(corvane_program "${corvane_prefix}/bin/corvane")
# The prefix was checked before the install began (install_prefix_check.cmake).
# Quoted when it holds a character the Exec rules reserve; inside the quotes
# ", `, $ and \ take a backslash, and the string rules then double every
# backslash.
set(CORVANE_ENTRY_EXEC "${corvane_program}")
if(corvane_program MATCHES "[] \"'\\\\><~|&;$*?#()`[]")
  string(REPLACE "\\" "\\\\" quoted "${corvane_program}")
  foreach(reserved "\"" "`" "$")
    string(REPLACE "${reserved}" "\\${reserved}" quoted "${quoted}")
  endforeach()
  string(REPLACE "\\" "\\\\" quoted "\"${quoted}\"")
  set(CORVANE_ENTRY_EXEC "${quoted}")
endif()
# A folder of its own for each install, so that two installs from one build
# folder at once do not write the same file.
string(RANDOM LENGTH 12 corvane_stage_name)
set(corvane_stage "${CORVANE_ENTRY_STAGE}/${corvane_stage_name}")
configure_file("${CORVANE_ENTRY_TEMPLATE}" "${corvane_stage}/${CORVANE_APP_ID}.desktop" @ONLY)
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/share/applications" TYPE FILE
     FILES "${corvane_stage}/${CORVANE_APP_ID}.desktop")
file(REMOVE_RECURSE "${corvane_stage}")
