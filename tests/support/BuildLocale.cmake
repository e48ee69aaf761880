# cmake -DLOCALE=de_DE -DOUTPUT=<folder>/de_DE.UTF-8 -P BuildLocale.cmake
# Compiles one UTF-8 locale into a folder of the build tree, for tests that
# name it through LOCPATH; the system's locales stay as they are. Fails, and
# with it the build, when the locale cannot be made.
find_program(LOCALEDEF localedef)
if(NOT LOCALEDEF)
  message(FATAL_ERROR "localedef is missing: the tests need it to build the locale ${LOCALE}.UTF-8")
endif()
file(REMOVE_RECURSE ${OUTPUT})
execute_process(COMMAND ${LOCALEDEF} -i ${LOCALE} -f UTF-8 ${OUTPUT}
                RESULT_VARIABLE status OUTPUT_VARIABLE messages ERROR_VARIABLE messages)
# localedef may report warnings in its status and still write a usable locale.
if(NOT EXISTS ${OUTPUT}/LC_NUMERIC)
  message(FATAL_ERROR "localedef could not build ${LOCALE}.UTF-8 (status ${status}); "
                      "the decimal-separator tests need it (Debian package: locales).\n${messages}")
endif()
