# kxcodec: encrypts, decrypts and re-keys exchange files page by page (for
# tests and support).
add_executable(kxcodec ${PROJECT_SOURCE_DIR}/tools/kxcodec/main.cpp)
target_link_libraries(kxcodec PRIVATE kxexchange_codec)
