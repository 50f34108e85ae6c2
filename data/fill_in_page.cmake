# SPDX-License-Identifier: MIT
# Fills in the @NAMES@ of a translated manual page, as configure_file does
# for the English one. po4a makes no page from a catalogue that covers too
# little of the English one; say so rather than fail on a missing file.
# Usage: cmake -DIN=po4a/man/LANG/talvik.1.in -DOUT=talvik.1 -DNAMES=page_names.cmake
#              -DLANG=LANG -P fill_in_page.cmake
if(NOT EXISTS ${IN})
  message(FATAL_ERROR "po4a made no ${LANG} manual page: po/man/${LANG}.po covers too "
                      "little of data/talvik.1.in. Run `cmake --build build --target "
                      "update-po` and translate what it marks.")
endif()
include(${NAMES})
configure_file(${IN} ${OUT} @ONLY)
