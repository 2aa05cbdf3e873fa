# SPDX-License-Identifier: MIT
# Removes what `cmake --install` put in place, as listed in the build's install_manifest.txt:
# one path a line (names may hold blanks), each removed only when it is a file or a symbolic
# link, never followed, never a folder, and nothing that the manifest does not name. DESTDIR, when
# set, is put before each path as at install. Then the project's own folders that are left
# empty go too; shared folders such as share/icons/hicolor/48x48/apps
# stay, as other programs' files may come to live there.
# Run by the build's `uninstall` target: cmake -DMANIFEST=build/install_manifest.txt -P this.
if(NOT DEFINED MANIFEST OR NOT EXISTS "${MANIFEST}")
  message(FATAL_ERROR "uninstall: no install manifest (${MANIFEST}): run cmake --install first")
endif()
file(STRINGS "${MANIFEST}" installed)
set(destdir "$ENV{DESTDIR}")
set(removed 0)
set(folders "")
foreach(path IN LISTS installed)
  if(path STREQUAL "")
    continue()
  endif()
  if(NOT IS_ABSOLUTE "${path}")
    message(WARNING "uninstall: passed over a path that is not absolute: ${path}")
    continue()
  endif()
  set(target "${destdir}${path}")
  if(IS_SYMLINK "${target}" OR (EXISTS "${target}" AND NOT IS_DIRECTORY "${target}"))
    file(REMOVE "${target}")
    math(EXPR removed "${removed} + 1")
    message(STATUS "Removed: ${target}")
  elseif(EXISTS "${target}")
    message(WARNING "uninstall: kept ${target}: it is a folder now")
  endif()
  get_filename_component(folder "${target}" DIRECTORY)
  list(APPEND folders "${folder}")
endforeach()
# The project's own folders (a path with a folder named quillvane in it), deepest first, when
# nothing is left in them (rmdir removes only an empty folder and follows no link).
list(REMOVE_DUPLICATES folders)
list(SORT folders)
list(REVERSE folders)
foreach(folder IN LISTS folders)
  # (and on up: share/quillvane once share/quillvane/thunar is gone)
  while(folder MATCHES "/quillvane(/|$)" AND IS_DIRECTORY "${folder}" AND NOT IS_SYMLINK "${folder}")
    execute_process(COMMAND rmdir -- "${folder}" RESULT_VARIABLE kept OUTPUT_QUIET ERROR_QUIET)
    if(NOT kept EQUAL 0)
      break()
    endif()
    message(STATUS "Removed folder: ${folder}")
    get_filename_component(folder "${folder}" DIRECTORY)
  endwhile()
endforeach()
message(STATUS "uninstall: ${removed} files removed")
