# Remakes po/talvik.pot from the files in po/POTFILES and merges it into each
# language's catalogue. Run by the update-po target.
file(STRINGS ${SOURCE}/po/POTFILES files REGEX "^[^#]")
set(code "")
set(desktop "")
set(metainfo "")
foreach(f IN LISTS files)
  if(f MATCHES "\\.desktop\\.in$")
    list(APPEND desktop ${f})
  elseif(f MATCHES "\\.metainfo\\.xml\\.in$")
    list(APPEND metainfo ${f})
  else()
    list(APPEND code ${f})
  endif()
endforeach()
set(common --from-code=UTF-8 --package-name=talvik --msgid-bugs-address=talvik@orvane.net)
execute_process(COMMAND ${XGETTEXT} ${common} -L C++ -k -ktr -kN_ --add-comments
                        -o ${WORK}/code.pot ${code}
                WORKING_DIRECTORY ${SOURCE} COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${XGETTEXT} ${common} -L Desktop -o ${WORK}/desktop.pot ${desktop}
                WORKING_DIRECTORY ${SOURCE} COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${XGETTEXT} ${common} -o ${WORK}/metainfo.pot ${metainfo}
                WORKING_DIRECTORY ${SOURCE} COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${MSGCAT} --use-first -o ${SOURCE}/po/talvik.pot
                        ${WORK}/code.pot ${WORK}/desktop.pot ${WORK}/metainfo.pot
                COMMAND_ERROR_IS_FATAL ANY)
file(STRINGS ${SOURCE}/po/LINGUAS langs REGEX "^[^#]")
foreach(lang IN LISTS langs)
  execute_process(COMMAND ${MSGMERGE} --quiet --update --backup=none
                          ${SOURCE}/po/${lang}.po ${SOURCE}/po/talvik.pot
                  COMMAND_ERROR_IS_FATAL ANY)
endforeach()
