# The Debian package built from this build folder, validated, and the program
# started from a staged install tree (tests/package/package-test.sh). It
# needs the whole build (the manual page is an ALL target) and starts the
# program, so it runs alone like the end-to-end tests.
if(TARGET velmio-sim)
  add_test(NAME package
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/package/package-test.sh
                   ${CMAKE_BINARY_DIR} ${PROJECT_VERSION} ${CMAKE_INSTALL_LIBDIR}
                   ${CMAKE_COMMAND} ${CMAKE_CPACK_COMMAND})
  set_tests_properties(package PROPERTIES TIMEOUT 300 RUN_SERIAL TRUE LABELS package)
endif()
