# brenmo_add_test(NAME name SOURCES ... LIBS ... [LABELS ...] [ENV VAR=value ...] [TIMEOUT s])
# One GoogleTest executable; every test case becomes its own CTest test so ctest -j spreads them.
function(brenmo_add_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  target_compile_definitions(${T_NAME} PRIVATE
    BRENMO_SOURCE_DIR="${CMAKE_SOURCE_DIR}" BRENMO_BINARY_DIR="${CMAKE_BINARY_DIR}")
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  set(props TIMEOUT ${T_TIMEOUT})
  if(T_LABELS)
    list(APPEND props LABELS "${T_LABELS}")
  endif()
  if(T_ENV)
    # Test properties handed through test discovery keep only the first entry of a list, so the
    # environment travels on each test's command line instead (discovery runs with it too).
    set_property(TARGET ${T_NAME} PROPERTY CROSSCOMPILING_EMULATOR ${CMAKE_COMMAND} -E env ${T_ENV})
  endif()
  gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 30 PROPERTIES ${props})
endfunction()

# brenmo_add_office_test(NAME name SOURCES ... LIBS ...)
# A test that starts a real office on the templates of the build tree: each case starts one
# (seconds, much more on a loaded machine), hence the long time-out; label office.
function(brenmo_add_office_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS" ${ARGN})
  brenmo_add_test(NAME ${T_NAME}
    SOURCES ${T_SOURCES}
    LIBS ${T_LIBS}
    LABELS office
    TIMEOUT 600
    ENV BRENMO_TEMPLATES_DIR=${CMAKE_BINARY_DIR}/Templates)
  add_dependencies(${T_NAME} brenmo_templates)
endfunction()
