# One CTest test per GoogleTest suite, or per group of small suites.
#
# Each test process pays for its start: the sanitizers' set-up, loading Qt
# for the program's tests, a QApplication, the leak check at the end. Run
# once per test case that was about a third of the whole suite's time. A
# suite (the tests of one fixture or one TEST name) runs in one process
# here, which also checks that its tests pass when run one after the other;
# suites of fewer than KX_TEST_GROUP tests share a process with the suites
# listed next to them in their executable, until the group holds that many
# tests. Measured on the sanitizer build with groups of 20: the engine's
# base tests took 50 CPU seconds in 90 processes and 16.5 in 13, the cursor
# tests 352 in 56 and 296 in 18, the letters' tests 57 in 10 and 36 in 2;
# an engine test process that runs nothing costs about 0.3 CPU seconds.
#
#   kx_add_test_suites(<target> LABELS <label> [ENVIRONMENT <var=value> ...]
#                      [WEIGHT <n>] [SPLIT <suite> ...] [SHARD <suite> ...])
#
# A suite named under SPLIT (its full name, e.g. "Cases/SomeTest") runs one
# process per test, and a parameterised test KX_TEST_SPLIT_CASES of its
# cases per process ("<label>:<suite>.<test>/0+1"): for suites whose tests
# each take many seconds, so that one process neither holds up the end of a
# parallel run nor comes near the run's time limit.
#
# After the target is built, its suites are read from --gtest_list_tests and
# written to a CTest script that the test directory includes; a test is
# named "<label>:<suite>", or "<label>:<suite>+<suite>+..." for a group (two
# areas may have suites of one name), so that a failing test names its
# suites and `ctest -R <suite>` finds the process that runs a suite. A
# test's COST is its number of tests times WEIGHT (how slow a test of this
# kind is), so that CTest starts the long ones first. Run one suite or test
# case with the usual options: `build/tests/<exe> --gtest_filter=Suite.*`.

if(CMAKE_SCRIPT_MODE_FILE)
  # Script mode: EXE, OUT, LABELS, ENVIRONMENT (;-separated), WEIGHT, GROUP,
  # WORKDIR, SPLIT (;-separated), CASES, SHARD (;-separated), SHARD_SIZE.
  cmake_policy(SET CMP0057 NEW)
  string(REPLACE "\\;" ";" ENVIRONMENT "${ENVIRONMENT}")
  string(REPLACE "\\;" ";" SPLIT "${SPLIT}")
  string(REPLACE "\\;" ";" SHARD "${SHARD}")
  foreach(pair IN LISTS ENVIRONMENT)
    # (the value may hold "=" itself: split at the first one only)
    string(FIND "${pair}" "=" at)
    string(SUBSTRING "${pair}" 0 ${at} key)
    math(EXPR at "${at} + 1")
    string(SUBSTRING "${pair}" ${at} -1 value)
    set(ENV{${key}} "${value}")
  endforeach()
  execute_process(COMMAND "${EXE}" --gtest_list_tests
    WORKING_DIRECTORY "${WORKDIR}"
    OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE rc
    TIMEOUT 120)
  if(NOT rc EQUAL 0)
    file(REMOVE "${OUT}")
    message(FATAL_ERROR "${EXE} --gtest_list_tests failed (${rc}):\n${errors}\n${listing}")
  endif()
  string(REPLACE ";" "\\;" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(suites)
  set(suite "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^  ([^ ]+)")
      if(suite)
        math(EXPR count_${suite_key} "${count_${suite_key}} + 1")
        if(suite IN_LIST SPLIT)
          # "Name/3" is the fourth case of a parameterised test "Name".
          set(full "${CMAKE_MATCH_1}")
          string(REGEX REPLACE "/.*$" "" test "${full}")
          string(MAKE_C_IDENTIFIER "${suite}.${test}" test_key)
          if(NOT DEFINED count_${test_key})
            list(APPEND tests_${suite_key} "${test}")
            set(count_${test_key} 0)
            set(cases_${test_key})
          endif()
          math(EXPR count_${test_key} "${count_${test_key}} + 1")
          if(NOT full STREQUAL test)
            list(APPEND cases_${test_key} "${full}")
          endif()
        endif()
      endif()
    elseif(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
      set(suite "${CMAKE_MATCH_1}")
      string(MAKE_C_IDENTIFIER "${suite}" suite_key)
      if(NOT DEFINED count_${suite_key})
        list(APPEND suites "${suite}")
        set(count_${suite_key} 0)
      endif()
    endif()
  endforeach()
  # Small suites run together, in the order of the listing, until a group
  # holds GROUP tests; a suite of that many or more runs alone.
  set(groups)
  set(group "")
  set(group_count 0)
  set(split_tests)
  set(shard_suites)
  foreach(suite IN LISTS suites)
    string(MAKE_C_IDENTIFIER "${suite}" suite_key)
    if(suite IN_LIST SPLIT)
      foreach(test IN LISTS tests_${suite_key})
        list(APPEND split_tests "${suite}.${test}")
      endforeach()
      continue()
    endif()
    if(suite IN_LIST SHARD)
      list(APPEND shard_suites "${suite}")
      continue()
    endif()
    list(APPEND group "${suite}")
    math(EXPR group_count "${group_count} + ${count_${suite_key}}")
    if(NOT GROUP OR group_count GREATER_EQUAL GROUP)
      list(JOIN group "+" joined)
      list(APPEND groups "${joined}")
      set(group "")
      set(group_count 0)
    endif()
  endforeach()
  if(group)
    list(JOIN group "+" joined)
    list(APPEND groups "${joined}")
  endif()
  set(script "")
  # One CTest test "<label>:<name>" running the executable's tests that
  # match filter, count of them.
  macro(add_suite_test name filter count)
    math(EXPR cost "${count} * ${WEIGHT}")
    string(APPEND script
      "add_test([==[${LABELS}:${name}]==] [==[${EXE}]==] [==[--gtest_filter=${filter}]==])\n"
      "set_tests_properties([==[${LABELS}:${name}]==] PROPERTIES LABELS [==[${LABELS}]==] COST ${cost}"
      " WORKING_DIRECTORY [==[${WORKDIR}]==]")
    set(test_environment ${ENVIRONMENT} ${shard_environment})
    if(test_environment)
      string(APPEND script " ENVIRONMENT [==[${test_environment}]==]")
    endif()
    string(APPEND script ")\n")
  endmacro()
  set(shard_environment)
  foreach(joined IN LISTS groups)
    string(REPLACE "+" ";" members "${joined}")
    set(count 0)
    set(filter "")
    foreach(suite IN LISTS members)
      string(MAKE_C_IDENTIFIER "${suite}" suite_key)
      math(EXPR count "${count} + ${count_${suite_key}}")
      if(filter)
        string(APPEND filter ":")
      endif()
      string(APPEND filter "${suite}.*")
    endforeach()
    add_suite_test("${joined}" "${filter}" ${count})
  endforeach()
  # A sharded suite runs in processes of about SHARD_SIZE tests each,
  # GoogleTest's own sharding dealing the tests out.
  foreach(suite IN LISTS shard_suites)
    string(MAKE_C_IDENTIFIER "${suite}" suite_key)
    set(count ${count_${suite_key}})
    if(NOT SHARD_SIZE OR count LESS_EQUAL SHARD_SIZE)
      add_suite_test("${suite}" "${suite}.*" ${count})
      continue()
    endif()
    math(EXPR shards "(${count} + ${SHARD_SIZE} - 1) / ${SHARD_SIZE}")
    math(EXPR last "${shards} - 1")
    foreach(index RANGE ${last})
      math(EXPR number "${index} + 1")
      set(shard_environment "GTEST_TOTAL_SHARDS=${shards}" "GTEST_SHARD_INDEX=${index}")
      math(EXPR shard_count "(${count} + ${shards} - 1) / ${shards}")
      add_suite_test("${suite}#${number}of${shards}" "${suite}.*" ${shard_count})
    endforeach()
    set(shard_environment)
  endforeach()
  # A split test with parameter cases runs CASES of them per process (all
  # of them together when CASES is 0).
  foreach(test IN LISTS split_tests)
    string(MAKE_C_IDENTIFIER "${test}" test_key)
    list(LENGTH cases_${test_key} ncases)
    if(NOT CASES OR ncases EQUAL 0 OR ncases LESS_EQUAL CASES)
      add_suite_test("${test}" "${test}:${test}/*" ${count_${test_key}})
      continue()
    endif()
    string(REGEX REPLACE "\\.[^.]*$" "" suite "${test}")
    set(chunk "")
    set(chunk_names "")
    set(chunk_count 0)
    foreach(case IN LISTS cases_${test_key})
      if(chunk)
        string(APPEND chunk ":")
        string(APPEND chunk_names "+")
      endif()
      string(APPEND chunk "${suite}.${case}")
      string(REGEX REPLACE "^.*/" "" number "${case}")
      string(APPEND chunk_names "${number}")
      math(EXPR chunk_count "${chunk_count} + 1")
      if(chunk_count GREATER_EQUAL CASES)
        add_suite_test("${test}/${chunk_names}" "${chunk}" ${chunk_count})
        set(chunk "")
        set(chunk_names "")
        set(chunk_count 0)
      endif()
    endforeach()
    if(chunk)
      add_suite_test("${test}/${chunk_names}" "${chunk}" ${chunk_count})
    endif()
  endforeach()
  file(WRITE "${OUT}" "${script}")
  return()
endif()

set(KX_TEST_SUITES_SCRIPT ${CMAKE_CURRENT_LIST_FILE})

# AddressSanitizer keeps freed memory out of use (its quarantine, 256 MB by
# default) to catch a use after the free. The program's tests and the
# programs they start allocate and free a great deal (the engine's buffers,
# every round of the password hashing), and with the full quarantine each
# allocation is fresh memory, paid for in page faults and clearing: measured
# on the sanitizer build, the data module's tests took 92.8 CPU s with the
# full quarantine and 75.3 with 64 MB, a test of kladdix-admin's passwords
# 24.0 and 13.5. A use after the free is still caught while less than this
# much has been freed since. 0 gives the sanitizer's own default, and
# leaves ASAN_OPTIONS of the calling shell to the tests.
set(KX_TEST_ASAN_QUARANTINE_MB 64 CACHE STRING "AddressSanitizer quarantine of the test processes in MB (0: the sanitizer's default)")

set(KX_TEST_SPLIT_CASES 2 CACHE STRING "A test of a suite named under SPLIT that has parameter cases runs this many of its cases per test process (0: all of them in one)")

set(KX_TEST_SHARD_SIZE 6 CACHE STRING "A suite named under SHARD runs in processes of about this many tests each (0: one process)")

set(KX_TEST_GROUP 20 CACHE STRING "Suites with fewer tests than this run together in one test process, up to this many tests (0 or 1: one process per suite)")

function(kx_add_test_suites target)
  cmake_parse_arguments(ARG "" "LABELS;WEIGHT" "ENVIRONMENT;SPLIT;SHARD" ${ARGN})
  if(NOT ARG_WEIGHT)
    set(ARG_WEIGHT 1)
  endif()
  if(KX_SANITIZE AND KX_TEST_ASAN_QUARANTINE_MB)
    list(APPEND ARG_ENVIRONMENT "ASAN_OPTIONS=quarantine_size_mb=${KX_TEST_ASAN_QUARANTINE_MB}")
  endif()
  set(out "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake")
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake")
  string(REPLACE ";" "\\;" environment "${ARG_ENVIRONMENT}")
  string(REPLACE ";" "\\;" split "${ARG_SPLIT}")
  string(REPLACE ";" "\\;" shard "${ARG_SHARD}")
  add_custom_command(TARGET ${target} POST_BUILD
    BYPRODUCTS "${out}"
    COMMAND "${CMAKE_COMMAND}"
      -D "EXE=$<TARGET_FILE:${target}>"
      -D "OUT=${out}"
      -D "LABELS=${ARG_LABELS}"
      -D "ENVIRONMENT=${environment}"
      -D "WEIGHT=${ARG_WEIGHT}"
      -D "GROUP=${KX_TEST_GROUP}"
      -D "WORKDIR=${CMAKE_CURRENT_BINARY_DIR}"
      -D "SPLIT=${split}"
      -D "CASES=${KX_TEST_SPLIT_CASES}"
      -D "SHARD=${shard}"
      -D "SHARD_SIZE=${KX_TEST_SHARD_SIZE}"
      -P "${KX_TEST_SUITES_SCRIPT}"
    VERBATIM)
  file(WRITE "${include_file}"
    "if(EXISTS [==[${out}]==])\n"
    "  include([==[${out}]==])\n"
    "else()\n"
    "  add_test([==[${target}_NOT_BUILT]==] [==[${target}_NOT_BUILT]==])\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()
