# The program as it was before the headless work, built once into the build
# tree for the bench to run turn about with this one. Run with cmake -P:
#   -DSOURCE_DIR=... -DWORK_DIR=... -DCOMMIT=... -DJOBS=...
# It never fails the bench: what went wrong is written to WORK_DIR/reason.txt,
# and the bench says "not measured" with it.
set(done_stamp ${WORK_DIR}/built-${COMMIT})
set(reason_file ${WORK_DIR}/reason.txt)
if(EXISTS ${done_stamp} AND EXISTS ${WORK_DIR}/build/korvantis)
  return()
endif()
file(MAKE_DIRECTORY ${WORK_DIR})
file(REMOVE ${reason_file})

function(give_up reason)
  file(WRITE ${reason_file} "${reason}")
  message(STATUS "bench: the build before is not measured: ${reason}")
endfunction()

find_program(GIT git)
if(NOT GIT)
  give_up("there is no git to take commit ${COMMIT} from")
  return()
endif()
execute_process(COMMAND ${GIT} -C ${SOURCE_DIR} rev-parse --verify --quiet ${COMMIT}^{commit}
                RESULT_VARIABLE found OUTPUT_QUIET ERROR_QUIET)
if(NOT found EQUAL 0)
  give_up("the sources have no git history with commit ${COMMIT} (a source tarball?)")
  return()
endif()

message(STATUS "bench: building the program of commit ${COMMIT} once, into ${WORK_DIR}")
file(REMOVE_RECURSE ${WORK_DIR}/src ${WORK_DIR}/build ${done_stamp})
file(MAKE_DIRECTORY ${WORK_DIR}/src)
execute_process(COMMAND ${GIT} -C ${SOURCE_DIR} archive --format=tar -o ${WORK_DIR}/src.tar ${COMMIT}
                RESULT_VARIABLE archived ERROR_VARIABLE archive_error)
if(NOT archived EQUAL 0)
  give_up("git archive ${COMMIT} failed: ${archive_error}")
  return()
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${WORK_DIR}/src.tar WORKING_DIRECTORY ${WORK_DIR}/src
                RESULT_VARIABLE extracted)
file(REMOVE ${WORK_DIR}/src.tar)
if(NOT extracted EQUAL 0)
  give_up("the sources of ${COMMIT} could not be unpacked")
  return()
endif()
# Only the program, as a player builds it: no tests, no bench.
execute_process(COMMAND ${CMAKE_COMMAND} -S ${WORK_DIR}/src -B ${WORK_DIR}/build -DCMAKE_BUILD_TYPE=Release
                        -DKORVANTIS_TESTS=OFF -DKORVANTIS_BENCH=OFF
                RESULT_VARIABLE configured OUTPUT_FILE ${WORK_DIR}/configure.log ERROR_FILE ${WORK_DIR}/configure.log)
if(configured EQUAL 0)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK_DIR}/build -j ${JOBS} --target korvantis
                  RESULT_VARIABLE built OUTPUT_FILE ${WORK_DIR}/build.log ERROR_FILE ${WORK_DIR}/build.log)
endif()
if(NOT configured EQUAL 0 OR NOT built EQUAL 0)
  give_up("commit ${COMMIT} did not build; see ${WORK_DIR}/build.log")
  return()
endif()
# Last, so that a build cut short is made again next time.
file(TOUCH ${done_stamp})
