# glasspane_language_module(<target> FOR <program or library target> NAME <file base> CODE <code>
#                           SOURCES ... [LIBS ...])
# A resource-only language module beside the program: <file base>.<code>.rll,
# built whenever its program is.
function(glasspane_language_module target)
  cmake_parse_arguments(LM "" "FOR;NAME;CODE" "SOURCES;LIBS" ${ARGN})
  add_library(${target} SHARED ${LM_SOURCES})
  if(LM_LIBS)
    target_link_libraries(${target} PRIVATE ${LM_LIBS})
  endif()
  # Data alone calls nothing of the C library, but the module's start-up code
  # refers to it (__cxa_finalize): name it, which --as-needed would drop (the
  # file itself: libc.so is a linker script that ld reads after the pop).
  target_link_libraries(${target} PRIVATE -Wl,--push-state,--no-as-needed -l:libc.so.6 -Wl,--pop-state)
  set_target_properties(${target} PROPERTIES OUTPUT_NAME "${LM_NAME}.${LM_CODE}" PREFIX "" SUFFIX ".rll"
    CXX_VISIBILITY_PRESET hidden)
  add_dependencies(${LM_FOR} ${target})
endfunction()
