include(CMakePackageConfigHelpers)

file(GLOB LUMO_PUBLIC_HEADERS ${CMAKE_CURRENT_SOURCE_DIR}/include/*.h)
file(GLOB LUMO_ENGINE_HEADERS ${CMAKE_CURRENT_SOURCE_DIR}/engine/rtc/*.h)
install(FILES ${LUMO_PUBLIC_HEADERS} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/lumosdk)
install(FILES ${LUMO_ENGINE_HEADERS} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/lumosdk/rtc)
# The loopback engine's control interface, with which applications script the
# rest of a classroom when they run on the stand-in engine.
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/engine/loopback/loopbackcontrol.h
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/lumosdk/rtc)

install(TARGETS LumoSdk lumortc EXPORT LumoSdkTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(EXPORT LumoSdkTargets NAMESPACE LumoSdk::
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/LumoSdk)

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/LumoSdkConfig.cmake.in
    ${CMAKE_CURRENT_BINARY_DIR}/LumoSdkConfig.cmake
    INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/LumoSdk)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/LumoSdkConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/LumoSdkConfig.cmake
    ${CMAKE_CURRENT_BINARY_DIR}/LumoSdkConfigVersion.cmake
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/LumoSdk)

configure_file(${CMAKE_CURRENT_LIST_DIR}/lumosdk.pc.in ${CMAKE_CURRENT_BINARY_DIR}/lumosdk.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/lumosdk.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
