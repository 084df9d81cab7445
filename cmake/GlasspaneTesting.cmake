# Test registration helpers.
#
# Labels: "unit" tests need neither a display nor other processes' servers and
# also run in the sanitizer build; "display" tests get a private Xvfb each,
# "wayland" tests a private headless sway session each.

include(GoogleTest)

# Test registries are throwaway: no flushes to disk (locking and atomic
# replacement stay as they are). Tests bring their own X display, whatever
# Wayland session runs them.
set(GLASSPANE_TEST_ENVIRONMENT "GLASSPANE_REGISTRY_DURABLE=0;WAYLAND_DISPLAY=")

set(GLASSPANE_WITH_XVFB ${CMAKE_SOURCE_DIR}/scripts/with-xvfb)

# glasspane_unit_test(NAME SOURCES... LIBS ...)
function(glasspane_unit_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES} ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  gtest_discover_tests(${name} PROPERTIES LABELS unit ENVIRONMENT "${GLASSPANE_TEST_ENVIRONMENT}" DISCOVERY_TIMEOUT 60)
endfunction()

# glasspane_display_test(NAME DEPTH SOURCES... LIBS ... [SCREEN WxH] [TRAY])
# Each discovered test case runs under its own Xvfb started by with-xvfb.
function(glasspane_display_test name)
  cmake_parse_arguments(ARG "TRAY" "DEPTH;SCREEN" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_DEPTH)
    set(ARG_DEPTH 24)
  endif()
  if(NOT ARG_SCREEN)
    set(ARG_SCREEN 1024x768)
  endif()
  set(tray "")
  if(ARG_TRAY)
    set(tray "--tray")
  endif()
  add_executable(${name} ${ARG_SOURCES} ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  # The emulator wraps every run of the test program; listing the tests needs
  # no display, and with-xvfb passes that straight through.
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR
    "${GLASSPANE_WITH_XVFB};--depth;${ARG_DEPTH};--screen;${ARG_SCREEN};${tray};--")
  gtest_discover_tests(${name} PROPERTIES LABELS display ENVIRONMENT "${GLASSPANE_TEST_ENVIRONMENT}" DISCOVERY_TIMEOUT 60)
endfunction()

set(GLASSPANE_WITH_SWAY ${CMAKE_SOURCE_DIR}/scripts/with-sway)

# glasspane_wayland_test(NAME SOURCES... LIBS ... [OUTPUTS WxH[@SCALE][/TRANSFORM]...] [PORTAL])
# Each discovered test case runs in its own headless sway session started by
# with-sway (one 1920x1080 output unless OUTPUTS says otherwise); fixtures
# derive from platform::testing::SwaySessionTest to skip, or fail under CI,
# when it cannot start. PORTAL adds a private session bus with the desktop portal.
function(glasspane_wayland_test name)
  cmake_parse_arguments(ARG "PORTAL" "" "SOURCES;LIBS;OUTPUTS" ${ARGN})
  set(outputs "")
  if(ARG_PORTAL)
    list(APPEND outputs "--portal")
  endif()
  foreach(output IN LISTS ARG_OUTPUTS)
    list(APPEND outputs "--output" "${output}")
  endforeach()
  add_executable(${name} ${ARG_SOURCES} ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} gp_platform GTest::gtest GTest::gtest_main Threads::Threads)
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${GLASSPANE_WITH_SWAY};${outputs};--")
  # A compositor that hangs costs two minutes, not the whole run's time-out.
  gtest_discover_tests(${name} PROPERTIES LABELS wayland TIMEOUT 120 ENVIRONMENT "${GLASSPANE_TEST_ENVIRONMENT}" DISCOVERY_TIMEOUT 60)
endfunction()

# Every fuzz target, for "cmake --build BUILD --target glasspane_fuzz_targets".
if(GLASSPANE_FUZZ)
  add_custom_target(glasspane_fuzz_targets)
endif()

# glasspane_fuzz_target(NAME SOURCES... LIBS ... CORPUS DIR [DICT FILE] [MAX_LEN N])
# Only in a GLASSPANE_FUZZ build: a libFuzzer program, and a test (label
# "fuzz") that runs it for a few seconds over the committed corpus, so that a
# target that no longer builds or crashes on its seeds is noticed. New inputs
# go to a scratch folder of the build; the committed corpus is only read, its
# inputs whole (MAX_LEN above the largest seed).
function(glasspane_fuzz_target name)
  if(NOT GLASSPANE_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "CORPUS;DICT;MAX_LEN" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_MAX_LEN)
    set(ARG_MAX_LEN 65536)
  endif()
  # libFuzzer cuts a longer seed without a word: the configure fails instead.
  file(GLOB seeds LIST_DIRECTORIES false ${ARG_CORPUS}/*)
  foreach(seed IN LISTS seeds)
    file(SIZE ${seed} seed_size)
    if(seed_size GREATER ARG_MAX_LEN)
      message(FATAL_ERROR "${name}: the seed ${seed} (${seed_size} bytes) is longer than MAX_LEN ${ARG_MAX_LEN}")
    endif()
  endforeach()
  add_executable(${name} ${ARG_SOURCES} ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} Threads::Threads)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  add_dependencies(glasspane_fuzz_targets ${name})
  set(scratch ${CMAKE_CURRENT_BINARY_DIR}/${name}_corpus)
  set(dict "")
  if(ARG_DICT)
    set(dict "-dict=${ARG_DICT}")
  endif()
  add_test(NAME ${name}_smoke
    COMMAND ${CMAKE_COMMAND} -E env ${GLASSPANE_TEST_ENVIRONMENT}
      sh -c "mkdir -p '${scratch}' && exec \"$0\" \"$@\"" $<TARGET_FILE:${name}>
      -max_total_time=5 -max_len=${ARG_MAX_LEN} -timeout=10 -rss_limit_mb=4096 ${dict} ${scratch} ${ARG_CORPUS})
  set_tests_properties(${name}_smoke PROPERTIES LABELS fuzz TIMEOUT 120)
endfunction()
