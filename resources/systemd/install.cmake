# Installs the server's unit and settings file; run by cmake --install and by cpack.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(sysconfdir /etc)
  set(unitdir /lib/systemd/system)
else()
  set(sysconfdir ${CMAKE_INSTALL_PREFIX}/etc)
  set(unitdir ${CMAKE_INSTALL_PREFIX}/lib/systemd/system)
endif()
set(KESTREL_SERVER_PROGRAM ${CMAKE_INSTALL_PREFIX}/${KESTREL_INSTALL_BINDIR}/kestrel-server)
set(KESTREL_SERVER_SETTINGS ${sysconfdir}/default/kestrel-server)
configure_file(${KESTREL_SYSTEMD_SOURCES}/kestrel-server.service.in
               ${KESTREL_SYSTEMD_STAGING}/kestrel-server.service @ONLY)
file(INSTALL DESTINATION ${unitdir} TYPE FILE FILES ${KESTREL_SYSTEMD_STAGING}/kestrel-server.service)
file(INSTALL DESTINATION ${sysconfdir}/default TYPE FILE
     FILES ${KESTREL_SYSTEMD_SOURCES}/kestrel-server.default RENAME kestrel-server)
