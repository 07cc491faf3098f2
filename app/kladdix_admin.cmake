# kladdix-admin: the school databases of a data folder from the command line.
add_executable(kladdix-admin ${PROJECT_SOURCE_DIR}/app/kladdix_admin.cpp)
target_link_libraries(kladdix-admin PRIVATE kxrecords kxcore kxengine)
