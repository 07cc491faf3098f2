# kladdix-admin: the school databases of a data folder from the command line.
# Included from app/; it lies beside the program in the build tree, so
# that a portable installation's settings file is the program's.
add_executable(kladdix-admin ${PROJECT_SOURCE_DIR}/app/kladdix_admin.cpp)
target_link_libraries(kladdix-admin PRIVATE kxapp)
set_target_properties(kladdix-admin PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/app)
