# Installs the build under PREFIX as make install does, and checks what a user gets: a tty86
# without symbols or debug information that runs, and the man page.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX} --strip
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install ended with status ${status}")
endif()
foreach(f bin/tty86 share/man/man1/tty86.1)
  if(NOT EXISTS ${PREFIX}/${f})
    message(FATAL_ERROR "${f} was not installed")
  endif()
endforeach()
execute_process(COMMAND ${READELF} -S --wide ${PREFIX}/bin/tty86 OUTPUT_VARIABLE sections
                RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT sections MATCHES "\\.text")
  message(FATAL_ERROR "readelf could not read the installed tty86")
endif()
if(sections MATCHES "\\.debug_|\\.symtab")
  message(FATAL_ERROR "the installed tty86 keeps symbols or debug information:\n${sections}")
endif()
execute_process(COMMAND ${PREFIX}/bin/tty86 --version OUTPUT_VARIABLE out RESULT_VARIABLE status
                INPUT_FILE /dev/null)
if(NOT status EQUAL 0 OR NOT out MATCHES "^tty86 ")
  message(FATAL_ERROR "the installed tty86 --version gave status ${status}: ${out}")
endif()
file(REMOVE_RECURSE ${PREFIX})
