# End-to-end tests: the built kivota6 program on the simulated bench, started
# as a child process, driven through its automation hook and judged from the
# outside by the bench's call journal, the CSV log and the settings file.
# They take real time (a run of a minute and a few shorter ones), so they run
# alone: a busy machine would only blur the relay timing they measure.
file(GLOB e2e_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/e2e/*.cpp)
if(e2e_sources AND TARGET velmio-sim)
  add_executable(test_e2e ${e2e_sources})
  # kivota_core for the program's own settings-file reader.
  target_link_libraries(test_e2e PRIVATE kivota_core GTest::gtest GTest::gtest_main)
  target_include_directories(test_e2e PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/e2e ${CMAKE_CURRENT_SOURCE_DIR})
  add_dependencies(test_e2e kivota6 velmio-sim)
  target_compile_definitions(test_e2e PRIVATE KIVOTA6_PATH="$<TARGET_FILE:kivota6>")
  gtest_discover_tests(test_e2e
    DISCOVERY_MODE PRE_TEST
    PROPERTIES
      TIMEOUT 300
      LABELS e2e
      RUN_SERIAL TRUE
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endif()
