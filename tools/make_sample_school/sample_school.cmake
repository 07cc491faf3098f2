# The build-time writer of the sample school and the resource
# ":/DBDATA/ZIP_Musterdaten" of kxapp. Included from app/ so that the
# archive is made in the directory of the library that carries it. The
# writer links the school tables alone, not the program that carries its
# output.
set(KX_SAMPLE_WRITER_DIR ${PROJECT_SOURCE_DIR}/tools/make_sample_school)
add_executable(make_sample_school
  ${KX_SAMPLE_WRITER_DIR}/main.cpp
  ${KX_SAMPLE_WRITER_DIR}/sample_school_writer.cpp)
target_include_directories(make_sample_school PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(make_sample_school PRIVATE kxschooltables)

# Written again only when the writer changed.
set(KX_SAMPLE_SCHOOL_DIR ${CMAKE_CURRENT_BINARY_DIR}/sample_school)
set(KX_SAMPLE_SCHOOL_ZIP ${KX_SAMPLE_SCHOOL_DIR}/ZIP_Musterdaten)
add_custom_command(OUTPUT ${KX_SAMPLE_SCHOOL_ZIP}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${KX_SAMPLE_SCHOOL_DIR}
  COMMAND ${CMAKE_COMMAND} -E rm -f ${KX_SAMPLE_SCHOOL_ZIP}
  COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 QT_QPA_PLATFORM=offscreen
          $<TARGET_FILE:make_sample_school> --zip ${KX_SAMPLE_SCHOOL_ZIP}
  DEPENDS make_sample_school
  COMMENT "Writing the sample school")
qt_add_resources(kxapp sample_school PREFIX "/DBDATA" BASE ${KX_SAMPLE_SCHOOL_DIR}
  FILES ${KX_SAMPLE_SCHOOL_ZIP})
