# The CMake package and the pkg-config file. Both find the files relative to themselves, so a prefix can be moved.

include(CMakePackageConfigHelpers)

set(KEP_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/keplibhelper)
write_basic_package_version_file(keplibhelper-config-version.cmake COMPATIBILITY SameMajorVersion)
install(EXPORT keplibhelper NAMESPACE keplibhelper:: FILE keplibhelper-targets.cmake
    DESTINATION ${KEP_INSTALL_CMAKEDIR})
install(FILES cmake/keplibhelper-config.cmake ${PROJECT_BINARY_DIR}/keplibhelper-config-version.cmake
    DESTINATION ${KEP_INSTALL_CMAKEDIR})

cmake_path(ABSOLUTE_PATH KEP_INSTALL_INCLUDEDIR BASE_DIRECTORY ${CMAKE_INSTALL_PREFIX}
    OUTPUT_VARIABLE KEP_PC_INCLUDEDIR)
cmake_path(RELATIVE_PATH KEP_PC_INCLUDEDIR BASE_DIRECTORY ${CMAKE_INSTALL_FULL_LIBDIR})
configure_file(cmake/keplibhelper.pc.in keplibhelper.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/keplibhelper.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
