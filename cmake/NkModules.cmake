# Our loadable modules (lib<name>.so): installed where the program's module loader looks for them,
# and, with the tests, copied beside the test programs, which find it there as the program finds
# its own.
#
# nk_loadable_module(<target>)
function(nk_loadable_module TARGET)
  set_target_properties(${TARGET} PROPERTIES PREFIX "lib" OUTPUT_NAME "${TARGET}")
  install(TARGETS ${TARGET} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/netkestrel)
  if(BUILD_TESTING)
    add_custom_command(TARGET ${TARGET} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/tests
      COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:${TARGET}> ${CMAKE_BINARY_DIR}/tests/)
  endif()
endfunction()
