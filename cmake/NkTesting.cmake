# One CTest entry per test program: lab programs set up their network once, not once per case.
#
# nk_add_test_suite(NAME <name> SOURCES <files...> LIBS <targets...>
#                   [LABELS <labels...>] [ENVIRONMENT <VAR=value...>] [LAB] [TIMEOUT <s>])
#
# LAB runs the program inside the network lab's "PC" namespace (scripts/lab.sh); it needs root and
# reports "skipped" (exit 77) where the lab cannot be built.
# Labels: `unit` for fast suites that need neither the lab, nor root, nor a display (ctest -L unit),
# and send nothing on any network, loopback included: no TCP, UDP or ICMP socket that connects or
# sends, no name look-up through the system resolver ("localhost" too: nsswitch may ask DNS).
# Unix sockets, netlink queries and D-Bus on a private bus are no network. `loopback` for suites
# that need no lab and no root but use loopback sockets or look-ups through the system resolver
# (as root each moves to a network namespace of its own), `lab` (added by LAB), `display`,
# `threads` (also run under ThreadSanitizer), `soak`.

# Tests carry line tables only: a failure names its file and line, and full debug information
# took most of a test source's compile.
set(NK_TEST_COMPILE_OPTIONS -g1)

function(nk_add_test_suite)
  cmake_parse_arguments(S "LAB" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
  add_executable(${S_NAME} ${S_SOURCES})
  target_link_libraries(${S_NAME} PRIVATE ${S_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_options(${S_NAME} PRIVATE ${NK_TEST_COMPILE_OPTIONS})
  nk_precompiled_headers(${S_NAME} tests)
  set_target_properties(${S_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(S_LAB)
    add_test(NAME ${S_NAME}
             COMMAND ${CMAKE_SOURCE_DIR}/scripts/lab.sh run -- $<TARGET_FILE:${S_NAME}>)
    list(APPEND S_LABELS lab)
  elseif("unit" IN_LIST S_LABELS)
    # As root, a unit suite runs in a network namespace of its own where every link is down,
    # loopback included: a socket that sends, or a look-up that asks DNS, fails it there.
    add_test(NAME ${S_NAME}
             COMMAND /bin/sh -c "if [ \"$(id -u)\" = 0 ] && unshare --net true 2>/dev/null; then exec unshare --net -- \"$@\"; fi; exec \"$@\""
                     sh $<TARGET_FILE:${S_NAME}>)
  else()
    add_test(NAME ${S_NAME} COMMAND ${S_NAME})
  endif()
  if(NOT S_TIMEOUT)
    set(S_TIMEOUT 600)
  endif()
  # Preferences and history of a suite's own, so that suites run side by side never share them.
  set(_xdg ${CMAKE_BINARY_DIR}/tests/xdg/${S_NAME})
  set_tests_properties(${S_NAME} PROPERTIES
    SKIP_RETURN_CODE 77
    TIMEOUT ${S_TIMEOUT}
    LABELS "${S_LABELS}"
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;XDG_CONFIG_HOME=${_xdg}/config;XDG_STATE_HOME=${_xdg}/state;NK_BUILD_DIR=${CMAKE_BINARY_DIR};NK_SOURCE_DIR=${CMAKE_SOURCE_DIR};${S_ENVIRONMENT}")
endfunction()

# A folder's library holds every .cpp of that folder, so a new file needs no CMake edit.
# A folder without sources yet gives an interface library, so its dependents still configure.
function(nk_folder_library NAME)
  cmake_parse_arguments(L "" "" "DIRS;PUBLIC_LIBS" ${ARGN})
  set(_srcs)
  foreach(_d ${L_DIRS})
    file(GLOB _found CONFIGURE_DEPENDS ${_d}/*.cpp ${_d}/*.h)
    list(APPEND _srcs ${_found})
  endforeach()
  list(FILTER _srcs INCLUDE REGEX "\\.cpp$")
  if(_srcs)
    set(_hdrs)
    foreach(_d ${L_DIRS})
      file(GLOB _h CONFIGURE_DEPENDS ${_d}/*.h)
      list(APPEND _hdrs ${_h})
    endforeach()
    add_library(${NAME} STATIC ${_srcs} ${_hdrs})
    target_link_libraries(${NAME} PUBLIC ${L_PUBLIC_LIBS})
    if(Qt6::Widgets IN_LIST L_PUBLIC_LIBS)
      nk_precompiled_headers(${NAME} widgets)
    endif()
  else()
    add_library(${NAME} INTERFACE)
    target_link_libraries(${NAME} INTERFACE ${L_PUBLIC_LIBS})
  endif()
endfunction()

# Links a static library on its own into a shared object that may leave nothing undefined, so
# that a call into a library it does not link fails here, at its own link; the program's link
# alone would not catch it when another library has already brought the function in.
function(nk_link_alone LIB)
  set(_anchor ${CMAKE_CURRENT_BINARY_DIR}/${LIB}_alone.cpp)
  file(CONFIGURE OUTPUT ${_anchor} CONTENT "// ${LIB}, linked with only what it links\n")
  add_library(${LIB}_alone SHARED ${_anchor})
  target_link_libraries(${LIB}_alone PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${LIB}>")
  target_link_options(${LIB}_alone PRIVATE LINKER:--no-undefined)
  set_target_properties(${LIB}_alone PROPERTIES AUTOMOC OFF
                        LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/alone)
endfunction()
