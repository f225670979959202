# cmake -DBUILD_DIR=... -DPREFIX=... -DVALIDATE=... -P check_install.cmake
if(NOT VALIDATE)
  message(FATAL_ERROR "desktop-file-validate not found (package desktop-file-utils): run scripts/setup.sh")
endif()
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
  RESULT_VARIABLE result OUTPUT_QUIET)
if(result)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()

set(entry ${PREFIX}/share/applications/winkvt.desktop)
foreach(file share/doc/winkvt/wkvthlp.html share/pixmaps/winkvt.xpm share/applications/winkvt.desktop)
  if(NOT EXISTS ${PREFIX}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()

execute_process(COMMAND ${VALIDATE} ${entry} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(result OR out)
  message(FATAL_ERROR "desktop-file-validate: ${out}")
endif()

# The entry must name the installed icon and take the chosen files.
file(READ ${entry} text)
foreach(wanted "Icon=winkvt" "Exec=winkvt %F" "MimeType=image/jpeg;")
  string(FIND "${text}" "\n${wanted}\n" at)
  if(at LESS 0)
    message(FATAL_ERROR "${entry} lacks ${wanted}")
  endif()
endforeach()
file(REMOVE_RECURSE ${PREFIX})
