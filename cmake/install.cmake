include(CMakePackageConfigHelpers)

# Everything installed finds its libraries relative to itself, so that the
# prefix can be moved after installation: the SDK finds the engine library
# beside it, the tools find both one directory over.
file(RELATIVE_PATH LUMO_BIN_TO_LIB /${CMAKE_INSTALL_BINDIR} /${CMAKE_INSTALL_LIBDIR})
set_target_properties(LumoSdk PROPERTIES INSTALL_RPATH "$ORIGIN")

# Every installed name comes from the variables of the top-level list, so that
# the Qt 5 and the Qt 6 builds install side by side into one prefix.
set(LUMO_HEADER_DIR ${CMAKE_INSTALL_INCLUDEDIR}/${LUMO_INCLUDE_SUBDIR})
set(LUMO_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/${LUMO_CMAKE_PACKAGE})

file(GLOB LUMO_PUBLIC_HEADERS ${CMAKE_CURRENT_SOURCE_DIR}/include/*.h)
file(GLOB LUMO_ENGINE_HEADERS ${CMAKE_CURRENT_SOURCE_DIR}/engine/rtc/*.h)
install(FILES ${LUMO_PUBLIC_HEADERS} ${LUMO_GENERATED_INCLUDE_DIR}/lumosdk_version.h DESTINATION ${LUMO_HEADER_DIR})
install(FILES ${LUMO_CAMELCASE_HEADER_FILES} DESTINATION ${LUMO_HEADER_DIR}/LumoSdk)
install(FILES ${LUMO_ENGINE_HEADERS} DESTINATION ${LUMO_HEADER_DIR}/rtc)
# The loopback engine's control interface: scripted participants, frames and
# network events for applications developed without a real engine.
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/engine/loopback/loopbackcontrol.h DESTINATION ${LUMO_HEADER_DIR}/rtc)

install(TARGETS LumoSdk lumortc EXPORT ${LUMO_CMAKE_PACKAGE}Targets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(EXPORT ${LUMO_CMAKE_PACKAGE}Targets NAMESPACE LumoSdk::
    DESTINATION ${LUMO_CMAKE_DIR})

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/LumoSdkConfig.cmake.in
    ${CMAKE_CURRENT_BINARY_DIR}/${LUMO_CMAKE_PACKAGE}Config.cmake
    INSTALL_DESTINATION ${LUMO_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/${LUMO_CMAKE_PACKAGE}ConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${LUMO_CMAKE_PACKAGE}Config.cmake
    ${CMAKE_CURRENT_BINARY_DIR}/${LUMO_CMAKE_PACKAGE}ConfigVersion.cmake
    DESTINATION ${LUMO_CMAKE_DIR})

# The pkg-config module names its prefix relative to its own directory
# (${pcfiledir}), so it stays right wherever the prefix is installed or moved.
set(LUMO_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
    set(LUMO_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
    file(RELATIVE_PATH LUMO_PC_TO_PREFIX /${LUMO_PKGCONFIG_DIR} /)
    string(REGEX REPLACE "/$" "" LUMO_PC_TO_PREFIX "${LUMO_PC_TO_PREFIX}")
    set(LUMO_PC_PREFIX "\${pcfiledir}/${LUMO_PC_TO_PREFIX}")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/lumosdk.pc.in ${CMAKE_CURRENT_BINARY_DIR}/${LUMO_PKGCONFIG_NAME}.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${LUMO_PKGCONFIG_NAME}.pc DESTINATION ${LUMO_PKGCONFIG_DIR})

# The logging categories for kdebugsettings and similar tools, where KDE
# Frameworks put theirs: one directory per Qt major version.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/lumosdk.categories
    DESTINATION ${CMAKE_INSTALL_DATADIR}/qlogging-categories${QT_MAJOR_VERSION})

# The API reference, when scripts/docs.sh has built it: HTML and the Qt help
# file for Qt Creator and Qt Assistant.
set(LUMO_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/${LUMO_LIBRARY_NAME})
install(DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/build/docs/html DESTINATION ${LUMO_DOC_DIR} OPTIONAL)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/build/docs/lumosdk.qch DESTINATION ${LUMO_DOC_DIR} OPTIONAL)
