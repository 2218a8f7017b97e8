# Helpers shared by every folder of the build.

# Add every listed subfolder that has a CMakeLists.txt, in the given order.
function(kestrel_add_subdirs)
  foreach(dir IN LISTS ARGN)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()

# Add every direct subfolder that has a CMakeLists.txt, in name order.
function(kestrel_add_all_subdirs)
  file(GLOB children LIST_DIRECTORIES true CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
       ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(dir IN LISTS children)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${dir}
       AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()

# kestrel_add_test(NAME name SOURCES ... [LIBS ...] [LABELS ...] [TIMEOUT s] [RESOURCE_LOCK r...])
# A GoogleTest executable registered with ctest. In the Windows tree ctest runs it
# under Wine through CMAKE_CROSSCOMPILING_EMULATOR; natively it runs directly.
function(kestrel_add_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS;RESOURCE_LOCK" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  if(WIN32)
    target_link_options(${T_NAME} PRIVATE -mconsole)
  endif()
  add_test(NAME ${T_NAME} COMMAND ${T_NAME} --gtest_color=no)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 600)
  endif()
  set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${T_LABELS}")
  if(T_RESOURCE_LOCK)
    set_tests_properties(${T_NAME} PROPERTIES RESOURCE_LOCK "${T_RESOURCE_LOCK}")
  endif()
endfunction()

# kestrel_stage(target...): install into the stage folder, beside Kestrel.exe.
function(kestrel_stage)
  install(TARGETS ${ARGN} RUNTIME DESTINATION . COMPONENT stage LIBRARY DESTINATION . COMPONENT stage)
endfunction()

# kestrel_platform_stage(target...): stand-ins for Windows' own filters; they go to
# build/platform and are registered in the test prefix only, never staged.
function(kestrel_platform_stage)
  install(TARGETS ${ARGN} RUNTIME DESTINATION . COMPONENT platform LIBRARY DESTINATION . COMPONENT platform)
endfunction()

# kestrel_filter_dll(target sources...): a COM server DLL with the .ax suffix that
# the Wine environment registers with regsvr32. DEF file optional via target_sources.
function(kestrel_filter_dll target)
  add_library(${target} SHARED ${ARGN})
  set_target_properties(${target} PROPERTIES PREFIX "" SUFFIX ".ax")
  target_link_options(${target} PRIVATE -Wl,--kill-at)
endfunction()
