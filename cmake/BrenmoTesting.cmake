# brenmo_add_test(NAME name SOURCES ... LIBS ... [LABELS ...] [ENV VAR=value ...] [TIMEOUT s]
#                 [PER_CASE])
# One GoogleTest executable. By default it is one CTest test that runs all its cases in one
# process: a unit case takes milliseconds, while starting a sanitized Qt program takes most of a
# second, which a thousand cases would pay a thousand times. PER_CASE makes every case its own
# CTest test in a process of its own, so ctest -j spreads them: for cases that take seconds, or
# that own something only once per process (the program's session bus, a started server).
# TIMEOUT is per CTest test: 120 s by default for a case, 600 s for a whole program.
function(brenmo_add_test)
  cmake_parse_arguments(T "PER_CASE" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  target_compile_definitions(${T_NAME} PRIVATE
    BRENMO_SOURCE_DIR="${CMAKE_SOURCE_DIR}" BRENMO_BINARY_DIR="${CMAKE_BINARY_DIR}")
  if(NOT T_TIMEOUT)
    if(T_PER_CASE)
      set(T_TIMEOUT 120)
    else()
      set(T_TIMEOUT 600)
    endif()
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
  if(T_PER_CASE)
    gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 30 PROPERTIES ${props})
  else()
    # The emulator (the environment above, or the folder's dbus-run-session) prefixes the
    # program as it does each discovered case.
    get_target_property(emulator ${T_NAME} CROSSCOMPILING_EMULATOR)
    if(NOT emulator)
      set(emulator "")
    endif()
    add_test(NAME ${T_NAME} COMMAND ${emulator} $<TARGET_FILE:${T_NAME}>)
    set_tests_properties(${T_NAME} PROPERTIES ${props})
  endif()
endfunction()

# brenmo_add_office_test(NAME name SOURCES ... LIBS ...)
# A test that starts a real office on the templates of the build tree: each case starts one
# (seconds, minutes on a loaded machine: its waits allow kOfficeWait per report), hence the long
# time-out; label office.
function(brenmo_add_office_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS" ${ARGN})
  brenmo_add_test(NAME ${T_NAME} PER_CASE
    SOURCES ${T_SOURCES}
    LIBS ${T_LIBS}
    LABELS office
    TIMEOUT 900
    ENV BRENMO_TEMPLATES_DIR=${CMAKE_BINARY_DIR}/Templates)
  add_dependencies(${T_NAME} brenmo_templates)
endfunction()

# brenmo_add_e2e_test(NAME name SOURCES ... LIBS ... TIMEOUT s [OFFICE] [DEPENDS target...])
# A test of bench code against the real server (started by the test's private bus) and the
# simulator, offscreen. It links what starts them, and both programs are built before it.
# OFFICE: its reports go through a real office (label office), so the templates are built too.
function(brenmo_add_e2e_test)
  cmake_parse_arguments(T "OFFICE" "NAME;TIMEOUT" "SOURCES;LIBS;DEPENDS" ${ARGN})
  set(labels "")
  set(depends BrenmoSrv brenmo-sim)
  if(T_OFFICE)
    set(labels LABELS office)
    list(APPEND depends brenmo_templates)
  endif()
  brenmo_add_test(NAME ${T_NAME} PER_CASE
    SOURCES ${T_SOURCES}
    LIBS ${T_LIBS} brenmo_common_dbus sim_testing
    ${labels}
    ENV QT_QPA_PLATFORM=offscreen
    TIMEOUT ${T_TIMEOUT})
  add_dependencies(${T_NAME} ${depends} ${T_DEPENDS})
endfunction()

# brenmo_add_e2e_picture(NAME name SOURCES ... LIBS ... [DEFINITIONS ...] [DEPENDS target...])
# A program (not a test) that takes a picture of a view at work for scripts/screenshot. Like the
# tests above it starts the server and the simulator itself, so it links what starts them and
# both programs are built before it.
function(brenmo_add_e2e_picture)
  cmake_parse_arguments(P "" "NAME" "SOURCES;LIBS;DEFINITIONS;DEPENDS" ${ARGN})
  add_executable(${P_NAME} ${P_SOURCES})
  target_link_libraries(${P_NAME} PRIVATE ${P_LIBS} brenmo_common_dbus sim_testing)
  target_compile_definitions(${P_NAME} PRIVATE
    BRENMO_SOURCE_DIR="${CMAKE_SOURCE_DIR}" BRENMO_BINARY_DIR="${CMAKE_BINARY_DIR}" ${P_DEFINITIONS})
  add_dependencies(${P_NAME} BrenmoSrv brenmo-sim ${P_DEPENDS})
endfunction()
