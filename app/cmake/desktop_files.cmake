# What a Linux desktop reads beside the bundle, all named by the application
# id: the launcher entry, the app's icon and the metainfo of software
# centres, and the link bin/corvane that the entry starts. An update replaces
# the bundle and leaves these in place, so they name nothing that an update
# changes: the entry starts the link into the bundle, and the metainfo, which
# carries the version, is a link to the bundle's own copy.
set(CORVANE_APP_ID "com.tallowby.corvane")

# The icon's PNGs are drawn from its SVG at build time into build/share, a
# share folder of the install's shape that build/bin/corvane finds its icon
# in (corvane/shell/install_layout.hpp).
find_program(CORVANE_RSVG_CONVERT rsvg-convert)
if(NOT CORVANE_RSVG_CONVERT)
  message(FATAL_ERROR "rsvg-convert draws the app's icon; scripts/setup installs it (librsvg2-bin)")
endif()
set(corvane_icon_svg ${CMAKE_CURRENT_SOURCE_DIR}/bundle/${CORVANE_APP_ID}.svg)
set(corvane_icons_dir ${CMAKE_BINARY_DIR}/share/icons/hicolor)
set(corvane_icon_files ${corvane_icons_dir}/scalable/apps/${CORVANE_APP_ID}.svg)
add_custom_command(OUTPUT ${corvane_icons_dir}/scalable/apps/${CORVANE_APP_ID}.svg
                   COMMAND ${CMAKE_COMMAND} -E copy ${corvane_icon_svg} ${corvane_icons_dir}/scalable/apps/
                   DEPENDS ${corvane_icon_svg} VERBATIM)
foreach(size 48 128 256)
  set(png ${corvane_icons_dir}/${size}x${size}/apps/${CORVANE_APP_ID}.png)
  add_custom_command(OUTPUT ${png}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${corvane_icons_dir}/${size}x${size}/apps
                     COMMAND ${CORVANE_RSVG_CONVERT} --width ${size} --height ${size} --output ${png} ${corvane_icon_svg}
                     DEPENDS ${corvane_icon_svg} VERBATIM)
  list(APPEND corvane_icon_files ${png})
endforeach()
add_custom_target(corvane-icon ALL DEPENDS ${corvane_icon_files})

# The metainfo inside the bundle, with this build's version and its day.
file(STRINGS include/corvane/main.hpp corvane_release_line REGEX "kReleaseDate = ")
string(REGEX MATCH "[0-9]+-[0-9]+-[0-9]+" CORVANE_RELEASE_DATE "${corvane_release_line}")
set(corvane_metainfo ${CORVANE_APP_ID}.metainfo.xml)
configure_file(bundle/${corvane_metainfo}.in ${CMAKE_CURRENT_BINARY_DIR}/bundle/Resources/${corvane_metainfo} @ONLY)

# The links, made here and installed as links, so that the install manifest
# lists them and an uninstall removes them.
set(corvane_links ${CMAKE_CURRENT_BINARY_DIR}/bundle/links)
file(MAKE_DIRECTORY ${corvane_links}/bin ${corvane_links}/metainfo)
file(CREATE_LINK ../${QARN_PROGRAM_INSTALL_DIR}/corvane ${corvane_links}/bin/corvane SYMBOLIC)
file(CREATE_LINK ../../${QARN_BUNDLE_INSTALL_DIR}/Contents/Resources/${corvane_metainfo}
     ${corvane_links}/metainfo/${corvane_metainfo} SYMBOLIC)

# corvane_install_desktop_files([COMPONENT name EXCLUDE_FROM_ALL]): installs
# all of the above (with the arguments given to every rule). The entry's Exec
# names the program by the install's absolute path, known only when the
# install runs.
function(corvane_install_desktop_files)
  install(FILES ${corvane_links}/bin/corvane DESTINATION bin ${ARGN})
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/bundle/Resources/${corvane_metainfo}
          DESTINATION ${QARN_BUNDLE_INSTALL_DIR}/Contents/Resources ${ARGN})
  install(FILES ${corvane_links}/metainfo/${corvane_metainfo} DESTINATION share/metainfo ${ARGN})
  install(DIRECTORY ${CMAKE_BINARY_DIR}/share/icons DESTINATION share ${ARGN})
  install(CODE "set(CORVANE_APP_ID ${CORVANE_APP_ID})
                set(CORVANE_ENTRY_TEMPLATE \"${CMAKE_CURRENT_SOURCE_DIR}/bundle/${CORVANE_APP_ID}.desktop.in\")
                set(CORVANE_ENTRY_STAGE \"${CMAKE_CURRENT_BINARY_DIR}/bundle/entry\")
                include(\"${CMAKE_CURRENT_SOURCE_DIR}/cmake/desktop_entry_install.cmake\")" ${ARGN})
endfunction()
