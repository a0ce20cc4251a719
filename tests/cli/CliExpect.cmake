# expect(<name> <exit code or "*"> <stdout or "*"> <stderr substring or ""> <args...>) runs
# ${EXPECT_RUNNER} ${CORVELA} ${EXPECT_PREFIX} <args...> (in ${EXPECT_WORKDIR} when set) and
# reports every difference; the output is left in `last_stdout` and `last_stderr`. Shared by the
# command-line test scripts.
function(expect name code out err)
  set(workdir "${EXPECT_WORKDIR}")
  if(NOT workdir)
    set(workdir "${CMAKE_CURRENT_BINARY_DIR}")
  endif()
  execute_process(COMMAND ${EXPECT_RUNNER} ${CORVELA} ${EXPECT_PREFIX} ${ARGN} WORKING_DIRECTORY "${workdir}"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE stdout ERROR_VARIABLE stderr
                  TIMEOUT 60)
  # "*" takes any exit code, but not a timeout or a crash.
  if(code STREQUAL "*" AND NOT rc MATCHES "^[0-9]+$")
    message(SEND_ERROR "${name}: ${rc}; stderr: ${stderr}")
  elseif(NOT code STREQUAL "*" AND NOT rc STREQUAL code)
    message(SEND_ERROR "${name}: exit ${rc}, expected ${code}; stderr: ${stderr}")
  endif()
  if(NOT out STREQUAL "*" AND NOT stdout STREQUAL out)
    message(SEND_ERROR "${name}: stdout\n[${stdout}]\nexpected\n[${out}]")
  endif()
  if(NOT err STREQUAL "")
    string(FIND "${stderr}" "${err}" at)
    if(at EQUAL -1)
      message(SEND_ERROR "${name}: stderr [${stderr}] lacks [${err}]")
    endif()
  endif()
  set(last_stdout "${stdout}" PARENT_SCOPE)
  set(last_stderr "${stderr}" PARENT_SCOPE)
endfunction()
