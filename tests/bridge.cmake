# The bridge library to real hardware: unit tests of its file parser and
# backends (over real protocol peers where one can run here, over fakes for
# USB-HID and GPIO), and end-to-end runs of the real program through it.
if(TARGET velmio_bridge_core)
  file(GLOB bridge_peer_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/bridge/peers/*.cpp)
  add_library(bridge_test_peers STATIC ${bridge_peer_sources})
  target_link_libraries(bridge_test_peers PUBLIC PkgConfig::LIBMODBUS Threads::Threads)
  target_include_directories(bridge_test_peers PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/bridge/peers)
  set_target_properties(bridge_test_peers PROPERTIES AUTOMOC OFF)

  file(GLOB bridge_test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/bridge/*.cpp)
  add_executable(test_bridge ${bridge_test_sources})
  target_link_libraries(test_bridge PRIVATE velmio_bridge_core bridge_test_peers GTest::gtest
                        GTest::gtest_main)
  target_include_directories(test_bridge PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  set_target_properties(test_bridge PROPERTIES AUTOMOC OFF)
  gtest_discover_tests(test_bridge DISCOVERY_MODE PRE_TEST)

  # The real program on the bridge, against peers on the loopback address.
  # Short runs of a few seconds each, alone, as the other end-to-end tests.
  file(GLOB bridge_e2e_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/bridge/e2e/*.cpp)
  if(bridge_e2e_sources)
    add_executable(test_bridge_e2e ${bridge_e2e_sources} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/E2eSupport.cpp)
    target_link_libraries(test_bridge_e2e PRIVATE kivota_core bridge_test_peers GTest::gtest
                          GTest::gtest_main)
    target_include_directories(test_bridge_e2e PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/e2e
                               ${CMAKE_CURRENT_SOURCE_DIR})
    add_dependencies(test_bridge_e2e kivota6 velmio-bridge)
    target_compile_definitions(test_bridge_e2e PRIVATE KIVOTA6_PATH="$<TARGET_FILE:kivota6>")
    gtest_discover_tests(test_bridge_e2e
      DISCOVERY_MODE PRE_TEST
      PROPERTIES
        TIMEOUT 120
        LABELS e2e
        RUN_SERIAL TRUE
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  endif()
endif()
