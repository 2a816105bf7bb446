# What a client's build system finds after `cmake --install`: a pkg-config file
# (lib/pkgconfig/zolt.pc) and a CMake package (lib/cmake/zolt, target zolt::zolt). Both
# locate the install tree from their own place in it, so a tree installed with any
# --prefix, or moved as a whole, serves as it stands.
include(CMakePackageConfigHelpers)

configure_file(${PROJECT_SOURCE_DIR}/cmake/zolt.pc.in ${PROJECT_BINARY_DIR}/zolt.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/zolt.pc DESTINATION lib/pkgconfig)

install(EXPORT zoltTargets NAMESPACE zolt:: DESTINATION lib/cmake/zolt)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/zoltConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/zoltConfig.cmake
                              INSTALL_DESTINATION lib/cmake/zolt)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/zoltConfigVersion.cmake
                                 COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/zoltConfig.cmake ${PROJECT_BINARY_DIR}/zoltConfigVersion.cmake
        DESTINATION lib/cmake/zolt)
