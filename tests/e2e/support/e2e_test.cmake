# kestrel_add_e2e_test(NAME name SCRIPT file.sh [BOARD] [TIMEOUT s] [ENV VAR=value ...])
# Registers a bash script as a whole-program test. Every such test holds the lock
# "kestrel" (instances of the program share one instance block and one prefix); BOARD
# adds the lock "board". They run alone (RUN_SERIAL): another suite's window on the shared
# display could take the keyboard focus or cover a screenshot. Exit code 77 reports a skip.
function(kestrel_add_e2e_test)
  cmake_parse_arguments(E "BOARD" "NAME;SCRIPT;TIMEOUT" "ENV" ${ARGN})
  if(NOT E_NAME OR NOT E_SCRIPT)
    message(FATAL_ERROR "kestrel_add_e2e_test needs NAME and SCRIPT")
  endif()
  if(NOT E_TIMEOUT)
    set(E_TIMEOUT 120)
  endif()
  cmake_path(ABSOLUTE_PATH E_SCRIPT BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
  add_test(NAME ${E_NAME} COMMAND bash ${E_SCRIPT})
  set(locks kestrel)
  if(E_BOARD)
    list(APPEND locks board)
  endif()
  set_tests_properties(${E_NAME} PROPERTIES
    TIMEOUT ${E_TIMEOUT}
    LABELS e2e
    RESOURCE_LOCK "${locks}"
    RUN_SERIAL TRUE
    SKIP_RETURN_CODE 77
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    ENVIRONMENT "KESTREL_ROOT=${PROJECT_SOURCE_DIR};KESTREL_WIN_BUILD=${CMAKE_BINARY_DIR};KTPROBE=$<TARGET_FILE:ktprobe>;E2E_TEST_NAME=${E_NAME};E2E_TIMEOUT=${E_TIMEOUT};${E_ENV}")
endfunction()
