# How the tree builds fast enough for a two-core machine. Measured on the
# sanitizer build of `make test`; each step is an option so that a slow or
# odd tool can be switched off without editing the build:
#
#   1. The linker: mold, else lld, else the compiler's default (KX_LINKER).
#      The test executables link the whole engine and, for the program's
#      tests, the whole program; the default linker spends most of a
#      rebuild there.
#   2. Debug information of the sanitizer build goes to .dwo files beside
#      the objects (-gsplit-dwarf): the linker no longer copies it into
#      every executable (the build folder shrinks from gigabytes of copies),
#      and debuggers and the sanitizers' stack traces still find every line.
#   3. Executables of the sanitizer build are not position independent:
#      every check site of the sanitizers carries data with pointers in it,
#      and a position-independent executable relocates them all (millions)
#      at each start, about a quarter of a second per test process. The
#      libraries of the program still compile with -fPIC, as Qt requires.
#   4. Precompiled headers (KX_PRECOMPILED_HEADERS): the standard library,
#      GoogleTest and Qt are read once per library or test group instead of
#      once per source file; kx_precompile() below.
#   5. Unity builds of the libraries (KX_UNITY_BUILD): a library's sources
#      are compiled in batches of KX_UNITY_BATCH, one translation unit per
#      batch. At -O0 with both sanitizers most of a source's time goes to
#      the code of the inline functions and templates it uses from the
#      headers (Qt's, the standard library's, the engine's), which every
#      source generated again; a batch generates it once. Measured on the
#      sanitizer build: eight sources of the application core 102 CPU
#      seconds one by one, 22 as one batch; the engine's cursor layer 448
#      CPU seconds for its 51 sources one by one, 150 in batches (with
#      -g1); the nine batched libraries 2,119 CPU seconds before, 694
#      after; eight sources of the lists and reports 67.8 CPU seconds one
#      by one, 18.8 as one batch.
#      Sources whose unnamed namespaces or file-local names clash with a
#      neighbour's are compiled alone: kx_unity_libraries() below lists
#      them (a new clash shows as a "redefinition" error naming both
#      files, or as -Wsubobject-linkage; add the later one there, or
#      rename the helper). -DKX_UNITY_BUILD=OFF compiles every source
#      alone, which also makes a rebuild after editing one source cheaper.
#   6. Debug information of the sanitizer build: line tables only
#      (KX_SANITIZE_DEBUG_INFO=lines, -g1), which is what the sanitizers'
#      reports and a backtrace need; "full" gives the debugger variables
#      and types again, at about a tenth more compile time and a larger
#      build folder.
#
#   7. Unity builds of the test executables (KX_UNITY_TESTS, on where the
#      libraries' are): each kx_<label>_tests compiles its sources in
#      batches of KX_UNITY_TEST_BATCH, in the order of their paths, so a
#      new test file joins a batch without any edit here. Test sources
#      keep their helpers in unnamed namespaces, and two files of a batch
#      share one: a helper, fixture or constant of the same name in two
#      files of one batch is a plain compile error ("redefinition of
#      'kNr'", "conflicting declaration", "ambiguous", naming both files
#      through the batch source build/tests/CMakeFiles/kx_<label>_tests.dir/
#      Unity/unity_<n>_cxx.cxx). It is cured by renaming the helper, or by
#      putting the file's helpers and tests into a namespace named after
#      the file inside its unnamed one (namespace { namespace cipher_test {
#      ... } }), where they hide a neighbour's of the same name; adding
#      the file to KX_TESTS_ALONE in tests/CMakeLists.txt compiles it alone
#      instead, at 5 to 11 CPU seconds more in the sanitizer build.
#      Which files meet in a batch changes as files are added, so a clash
#      may first show when an unrelated file is added; a namespace of the
#      file's own (or listing it alone) ends it. Two functions of one name
#      but different parameters are no error but overloads, and a call may
#      then take the neighbour's: a file whose helper differs from a
#      neighbour's of the same name gets a namespace of its own as well.
#      Helpers that many tests share belong in a header under tests/support
#      or tests/support_app (support_app/program_test_helpers.h).
#      A batch holds up to 32 sources, so that all but the largest
#      executables compile as one unit: most of a test batch's time is
#      reading and generating what its headers bring (GoogleTest, Qt, the
#      engine's and the program's classes), which a source of its own adds
#      little to. Measured on the sanitizer build: the 13 sources of the
#      lists' tests took 64.1 + 33.8 CPU s as batches of 8 and 5, and 54.6
#      as one batch.
#
#   8. The libraries of the sanitizer build compile with -O1
#      (KX_SANITIZE_OPTIMIZE). At -O0 every local lives in memory that the
#      sanitizer checks, and every std::string::size() or unique_ptr::get()
#      is a call: the engine's ciphers, key comparisons and record walks,
#      which most tests run, spent most of their time there. -O1 is what
#      AddressSanitizer's own documentation recommends; it keeps the frame
#      pointers and the line tables, so the reports and backtraces still
#      name every function and line, and it inlines little. The test
#      sources stay at -O0 (they run little code and compile most of the
#      build). "engine" (the default) optimises the engine's layers and the
#      dataset layer, "all" every library of the program as well, "off"
#      none. Measured with "engine": the cursor and expression tests took
#      143 CPU s instead of 260, one repair by kladdix-admin (which the
#      admin tool's tests run two dozen times) 2.6 CPU s instead of 3.8;
#      three batches of the engine took 101 CPU s to compile instead of 75.
#      What little -O1 inlines (a walk's helpers into its frame) makes a
#      walk over an expression tree take several times the stack per level
#      it takes at -O0 (preparing a filter: 2.3 KB per level against an
#      8 MB stack and trees 4,800 levels high). The expression walks
#      therefore keep their per-level frames small and ask
#      engine/base/stack_room.h before each level, so that no tree the
#      parser accepts overflows a stack at any optimisation level.

# None of this changes what is compiled or what a test checks.

# 1. Linker.
set(KX_LINKER "auto" CACHE STRING "Linker for -fuse-ld (auto: mold, then lld, then the default)")
if(KX_LINKER STREQUAL "auto")
  set(kx_linker_choice "")
  find_program(KX_MOLD_PROGRAM mold)
  find_program(KX_LLD_PROGRAM ld.lld)
  if(KX_MOLD_PROGRAM)
    set(kx_linker_choice mold)
  elseif(KX_LLD_PROGRAM)
    set(kx_linker_choice lld)
  endif()
elseif(KX_LINKER STREQUAL "default")
  set(kx_linker_choice "")
else()
  set(kx_linker_choice ${KX_LINKER})
endif()
if(kx_linker_choice)
  include(CheckLinkerFlag)
  check_linker_flag(CXX "-fuse-ld=${kx_linker_choice}" KX_LINKER_WORKS_${kx_linker_choice})
  if(KX_LINKER_WORKS_${kx_linker_choice})
    add_link_options(-fuse-ld=${kx_linker_choice})
    message(STATUS "Linker: ${kx_linker_choice}")
  else()
    message(STATUS "Linker: ${kx_linker_choice} does not work here, the default is used")
  endif()
endif()

if(KX_SANITIZE)
  # 2. Split debug information (the line tables stay in the objects).
  include(CheckCXXCompilerFlag)
  check_cxx_compiler_flag(-gsplit-dwarf KX_HAVE_SPLIT_DWARF)
  if(KX_HAVE_SPLIT_DWARF)
    add_compile_options($<$<CONFIG:Debug,RelWithDebInfo>:-gsplit-dwarf>)
  endif()
  # 3. Executables start without relocating the sanitizers' data.
  add_link_options($<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-no-pie>)
  # 6. Line tables only (after the build type's -g, so this one counts).
  set(KX_SANITIZE_DEBUG_INFO "lines" CACHE STRING "Debug information of the sanitizer build: lines (-g1) or full (-g)")
  set_property(CACHE KX_SANITIZE_DEBUG_INFO PROPERTY STRINGS lines full)
  if(KX_SANITIZE_DEBUG_INFO STREQUAL "lines")
    add_compile_options($<$<CONFIG:Debug,RelWithDebInfo>:-g1>)
  endif()
endif()

# 5. Unity builds of the libraries.
# On in unoptimised builds (the sanitizer build and the everyday Debug
# build, so that a clash shows where it is made); an optimised build
# inlines across the sources of a batch and is left as it was.
if(KX_SANITIZE OR CMAKE_BUILD_TYPE STREQUAL "Debug")
  set(KX_UNITY_DEFAULT ON)
else()
  set(KX_UNITY_DEFAULT OFF)
endif()
option(KX_UNITY_BUILD "Compile each library's sources in batches (one translation unit per batch)" ${KX_UNITY_DEFAULT})
set(KX_UNITY_BATCH 8 CACHE STRING "Sources per batch of a unity build")
option(KX_UNITY_TESTS "Compile each test executable's sources in batches (one translation unit per batch)" ${KX_UNITY_DEFAULT})
set(KX_UNITY_TEST_BATCH 32 CACHE STRING "Test sources per batch of a unity build")

# kx_unity(<target> [BATCH <n>] [ALONE <source> ...]): the target's sources
# compile in batches (of KX_UNITY_BATCH unless BATCH is given); the sources
# named after ALONE (paths relative to the target's source folder) compile
# alone.
function(kx_unity target)
  if(NOT KX_UNITY_BUILD OR NOT TARGET ${target})
    return()
  endif()
  cmake_parse_arguments(ARG "" "BATCH" "ALONE" ${ARGN})
  if(NOT ARG_BATCH)
    set(ARG_BATCH ${KX_UNITY_BATCH})
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${ARG_BATCH})
  get_target_property(dir ${target} SOURCE_DIR)
  foreach(source IN LISTS ARG_ALONE)
    set_source_files_properties(${dir}/${source} DIRECTORY ${dir} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endforeach()
endfunction()

function(kx_unity_libraries)
  kx_unity(kxengine_base)
  kx_unity(kxengine_storage ALONE
    storage/btree/index_tree.cpp storage/files/record_format.cpp storage/remote/remote_client.cpp
    storage/session/backup_file.cpp storage/session/database_backup.cpp
    storage/maintenance/table_upgrade.cpp)
  kx_unity(kxengine_cursor ALONE
    cursor/filter/filter_optimizer.cpp cursor/maintenance/table_creator.cpp
    cursor/maintenance/table_importer.cpp cursor/maintenance/table_stream_reader.cpp)
  kx_unity(kxengine_sql)
  kx_unity(kxengine_components)
  kx_unity(kxplatform_dataset)
  kx_unity(kxplatform ALONE qtbridge/data_binder.cpp)
  kx_unity(kxplatform_net)
  kx_unity(kxcore ALONE domain/qvzeugnis.cpp seams/report_services.cpp)
  kx_unity(kxrecords ALONE statistics/statistics.cpp)
  kx_unity(kxapp)
  # The report and word-processor platforms, the lists and reports, the
  # letters and documents and the exchange formats.
  kx_unity(kxplatform_reports)
  kx_unity(kxplatform_wordproc)
  kx_unity(kxreports ALONE drawn/calendars.cpp drawn/class_lists.cpp)
  kx_unity(kxdocuments)
  kx_unity(kxexchange)
endfunction()

# kx_unity_tests(<target> [ALONE <source> ...]): a test executable's sources
# compile in batches (the paths after ALONE relative to tests/).
function(kx_unity_tests target)
  if(NOT KX_UNITY_TESTS)
    return()
  endif()
  set(KX_UNITY_BUILD ON)
  kx_unity(${target} BATCH ${KX_UNITY_TEST_BATCH} ${ARGN})
  # A test of a fixture in a file's unnamed namespace derives from it; in a
  # batch the file is an included one, and GCC takes the fixture for a type
  # of a header that other sources might see differently. Each test source
  # is included once, so the warning says nothing here.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()

# 4. Precompiled headers. On in the sanitizer build (the one `make test`
# runs) only: in an optimised build GCC 12 warns inside the standard
# library's string code that it inlines from a precompiled header
# (-Wstringop-overflow), which it does not do with the headers read as
# text, and an optimised build is not built often enough to gain from them.
if(KX_SANITIZE)
  set(KX_PCH_DEFAULT ON)
else()
  set(KX_PCH_DEFAULT OFF)
endif()
option(KX_PRECOMPILED_HEADERS "Precompile the standard, GoogleTest and Qt headers" ${KX_PCH_DEFAULT})

# The headers of each kind of source. Only headers from outside the tree:
# the project's own headers change too often to be worth it, and a source
# must still name what it uses (the headers below are merely read sooner).
set(KX_PCH_STD
  <algorithm> <array> <atomic> <chrono> <cstddef> <cstdint> <cstdio>
  <cstdlib> <cstring> <deque> <functional> <limits> <map> <memory>
  <mutex> <optional> <set> <sstream> <string> <string_view> <thread>
  <unordered_map> <unordered_set> <utility> <variant> <vector>)
set(KX_PCH_GTEST <gtest/gtest.h> <gmock/gmock.h>)
# The Qt headers most of the program's sources and forms use (the whole
# QtWidgets module would make a header several times as large and slower
# to load than what it saves).
set(KX_PCH_QT
  <QString> <QStringList> <QByteArray> <QObject> <QPointer> <QVariant>
  <QDate> <QDateTime> <QFile> <QFileInfo> <QDir> <QCoreApplication>
  <QApplication> <QWidget> <QDialog> <QLabel> <QPushButton> <QLineEdit>
  <QComboBox> <QCheckBox> <QRadioButton> <QGroupBox> <QSpinBox>
  <QPlainTextEdit> <QTableWidget> <QTableView> <QHeaderView> <QTreeWidget>
  <QTabWidget> <QToolButton> <QMenu> <QAction> <QKeyEvent> <QPainter>
  <QDateEdit> <QLayout> <QBoxLayout> <QGridLayout> <QMessageBox>)

# kx_precompile(<target> <kind> ...): the target compiles with the headers
# of the given kinds (STD, GTEST, QT) precompiled. A target whose compile
# flags and definitions equal another's may share its header instead:
# kx_precompile(<target> REUSE <other>).
function(kx_precompile target)
  if(NOT KX_PRECOMPILED_HEADERS)
    return()
  endif()
  if(ARGV1 STREQUAL "REUSE")
    target_precompile_headers(${target} REUSE_FROM ${ARGV2})
    return()
  endif()
  set(headers)
  foreach(kind IN LISTS ARGN)
    list(APPEND headers ${KX_PCH_${kind}})
  endforeach()
  target_precompile_headers(${target} PRIVATE ${headers})
endfunction()

# The libraries: the engine's layers and the dataset layer read the
# standard headers once; the Qt libraries of the program share one header
# (their Qt modules differ, but none of the extra modules' macros appears
# in these headers, so the compiler takes it for every one of them). The
# first existing target of a group makes the header, the others reuse it.
function(kx_precompile_group kinds)
  set(owner "")
  foreach(target IN LISTS ARGN)
    if(NOT TARGET ${target})
      continue()
    endif()
    if(owner)
      kx_precompile(${target} REUSE ${owner})
    else()
      kx_precompile(${target} ${kinds})
      set(owner ${target})
    endif()
  endforeach()
endfunction()

function(kx_precompile_libraries)
  kx_precompile_group("STD" kxengine_base kxengine_storage kxengine_cursor kxengine_sql
                      kxengine_components kxplatform_dataset)
  kx_precompile_group("STD;QT" kxplatform kxplatform_net kxcore kxschooltables kxrecords kxapp
                      kxplatform_reports kxplatform_wordproc kxreports kxdocuments kxexchange)
endfunction()

# 8. Optimised libraries in the sanitizer build. A library and the ones
# that reuse its precompiled header are optimised alike (the header records
# __OPTIMIZE__), so the groups of kx_precompile_libraries() stay whole.
set(KX_SANITIZE_OPTIMIZE "engine" CACHE STRING "Libraries of the sanitizer build compiled with -O1: engine, all or off")
set_property(CACHE KX_SANITIZE_OPTIMIZE PROPERTY STRINGS engine all off)
set(KX_ENGINE_LIBRARIES kxengine_base kxengine_storage kxengine_cursor kxengine_sql
    kxengine_components kxplatform_dataset)
set(KX_PROGRAM_LIBRARIES kxplatform kxplatform_net kxcore kxschooltables kxrecords kxapp
    kxplatform_reports kxplatform_wordproc kxreports kxdocuments kxexchange
    kxplatform_xls kxplatform_dbase kxexchange_codec)
function(kx_optimize_libraries)
  if(NOT KX_SANITIZE OR KX_SANITIZE_OPTIMIZE STREQUAL "off")
    return()
  endif()
  set(targets ${KX_ENGINE_LIBRARIES})
  if(KX_SANITIZE_OPTIMIZE STREQUAL "all")
    list(APPEND targets ${KX_PROGRAM_LIBRARIES})
  endif()
  foreach(target IN LISTS targets)
    if(TARGET ${target})
      target_compile_options(${target} PRIVATE $<$<CONFIG:Debug>:-O1>)
    endif()
  endforeach()
endfunction()
