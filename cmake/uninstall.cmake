# SPDX-License-Identifier: MIT
# Removes every file that the last install put down, as its manifest lists
# them. The manifest holds the paths without DESTDIR, so an install into a
# DESTDIR is removed with the same DESTDIR in the environment. Folders stay:
# others may share them.
# Usage: [DESTDIR=...] cmake -DMANIFEST=build/install_manifest.txt -P uninstall.cmake
if(NOT DEFINED MANIFEST)
  message(FATAL_ERROR "uninstall: give -DMANIFEST=<build>/install_manifest.txt")
endif()
if(NOT EXISTS "${MANIFEST}")
  message(FATAL_ERROR "uninstall: ${MANIFEST} not found: nothing was installed from this build")
endif()

file(STRINGS "${MANIFEST}" installed)
set(files "")
foreach(file IN LISTS installed)
  list(APPEND files "$ENV{DESTDIR}${file}")
endforeach()
set(failed "")
set(themes "")
foreach(file IN LISTS files)
  if(EXISTS "${file}" OR IS_SYMLINK "${file}")
    message(STATUS "Removing ${file}")
    file(REMOVE "${file}")
    if(EXISTS "${file}" OR IS_SYMLINK "${file}")
      list(APPEND failed "${file}")
    endif()
  else()
    message(STATUS "Already gone: ${file}")
  endif()
  if(file MATCHES "^(.*/icons/hicolor)/")
    list(APPEND themes "${CMAKE_MATCH_1}")
  endif()
endforeach()

# The icon theme's cache, where there is one, forgets the removed icons.
list(REMOVE_DUPLICATES themes)
foreach(theme IN LISTS themes)
  if(EXISTS "${theme}/icon-theme.cache")
    execute_process(COMMAND gtk-update-icon-cache -q -t -f "${theme}" RESULT_VARIABLE ignored)
  endif()
endforeach()

if(failed)
  list(JOIN failed "\n  " failed)
  message(FATAL_ERROR "uninstall: could not remove:\n  ${failed}")
endif()
