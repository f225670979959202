# cmake -DBUILD_DIR=... -DPREFIX=... -DVALIDATE=... -DAPPSTREAMCLI=... -DMAN=...
#       -DVERSION=... -DSOURCE_DIR=... -P check_install.cmake
foreach(tool VALIDATE:desktop-file-utils APPSTREAMCLI:appstream MAN:man-db)
  string(REPLACE ":" ";" tool ${tool})
  list(GET tool 0 variable)
  list(GET tool 1 package)
  if(NOT ${variable})
    message(FATAL_ERROR "${variable} not found (package ${package}): run scripts/setup.sh")
  endif()
endforeach()
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
  RESULT_VARIABLE result OUTPUT_QUIET)
if(result)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()

set(entry ${PREFIX}/share/applications/winkvt.desktop)
set(metainfo ${PREFIX}/share/metainfo/org.winkvt.winkvt.metainfo.xml)
set(wanted_files share/doc/winkvt/wkvthlp.html share/doc/winkvt/README.md share/doc/winkvt/examples/kvt.ini
  share/pixmaps/winkvt.xpm share/icons/hicolor/scalable/apps/winkvt.svg share/applications/winkvt.desktop
  share/metainfo/org.winkvt.winkvt.metainfo.xml share/man/man1/winkvt.1 share/man/man1/winkvt-decode.1)
foreach(size 16 22 24 32 48 64 128 256)
  list(APPEND wanted_files share/icons/hicolor/${size}x${size}/apps/winkvt.png)
endforeach()
foreach(file ${wanted_files})
  if(NOT EXISTS ${PREFIX}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()

# Each validator must pass without a word to say.
foreach(check "${VALIDATE};${entry}" "${APPSTREAMCLI};validate;--no-net;--pedantic;${metainfo}")
  execute_process(COMMAND ${check} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(result OR (out AND NOT out MATCHES "^[^\n]*Validation was successful.\n*$"))
    message(FATAL_ERROR "${check}: ${out}")
  endif()
endforeach()

# The entry must name the installed icon, take the chosen files and offer
# itself for JPEG files under the type's other names too.
file(READ ${entry} text)
foreach(wanted "Icon=winkvt" "Exec=winkvt %F" "MimeType=image/jpeg;image/pjpeg;image/jpg;")
  string(FIND "${text}" "\n${wanted}\n" at)
  if(at LESS 0)
    message(FATAL_ERROR "${entry} lacks ${wanted}")
  endif()
endforeach()

# Every icon is the size its folder says.
foreach(size 16 22 24 32 48 64 128 256)
  file(READ ${PREFIX}/share/icons/hicolor/${size}x${size}/apps/winkvt.png header LIMIT 24 HEX)
  string(SUBSTRING "${header}" 32 16 dimensions)
  math(EXPR hex_size "${size}" OUTPUT_FORMAT HEXADECIMAL)
  string(REPLACE "0x" "" hex_size "${hex_size}")
  string(LENGTH "${hex_size}" digits)
  while(digits LESS 8)
    string(PREPEND hex_size "0")
    math(EXPR digits "${digits} + 1")
  endwhile()
  if(NOT dimensions STREQUAL "${hex_size}${hex_size}")
    message(FATAL_ERROR "icon ${size}x${size} is not that size: ${dimensions}")
  endif()
endforeach()

# The manual pages render on a terminal of 80 columns without a warning.
foreach(page winkvt winkvt-decode)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env MANWIDTH=80 LC_ALL=C.UTF-8
      ${MAN} --warnings -l ${PREFIX}/share/man/man1/${page}.1
    RESULT_VARIABLE result OUTPUT_VARIABLE shown ERROR_VARIABLE warnings)
  if(result OR warnings OR NOT shown MATCHES "SYNOPSIS")
    message(FATAL_ERROR "man ${page}: ${result} ${warnings}")
  endif()
endforeach()

# The version is the project's everywhere it is written down.
file(STRINGS ${SOURCE_DIR}/debian/changelog changelog LIMIT_COUNT 1)
file(READ ${metainfo} metainfo_text)
string(FIND "${changelog}" "winkvt (${VERSION}) " in_changelog)
string(FIND "${metainfo_text}" "<release version=\"${VERSION}\"" in_metainfo)
if(NOT in_changelog EQUAL 0 OR in_metainfo LESS 0)
  message(FATAL_ERROR "version ${VERSION} not the latest in debian/changelog (${changelog}) or the metainfo")
endif()
file(REMOVE_RECURSE ${PREFIX})
