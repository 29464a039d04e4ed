# The run report's tests: the log reader, the thinning of long series and the
# rendered report. They link the report library, which the other test
# programs do without.
file(GLOB report_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/report/*.cpp)
if(report_sources)
  add_executable(test_report ${report_sources})
  target_link_libraries(test_report PRIVATE kivota_test_main kivota_report)
  target_compile_definitions(test_report PRIVATE
    KIVOTA_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  gtest_discover_tests(test_report
    DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endif()
if(TARGET test_report)
  add_dependencies(test_report kivota6)
  target_compile_definitions(test_report PRIVATE KIVOTA6_PATH="$<TARGET_FILE:kivota6>")
endif()
