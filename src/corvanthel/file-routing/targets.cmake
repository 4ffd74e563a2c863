# Connecting a file-manager pane: the local disk, and a saved host over SFTP, FTP/FTPS or
# S3 through the host routing, with FTPS certificates trusted like host keys.
corvanthel_library(corvanthel_file_routing
  SOURCES
    file-routing/FtpsTrust.cpp
    file-routing/LocalSide.cpp
    file-routing/PaneOpeners.cpp
    file-routing/PaneConnect.cpp
  PUBLIC_LIBS corvanthel_shell corvanthel_host_routing file_transfer ftp_engine s3_engine
    ssh_engine vault_store Qt6::Core)

corvanthel_tests(file_routing_tests
  SOURCES
    file-routing/tests/FtpsTrustTests.cpp
    file-routing/tests/PaneConnectTests.cpp
    ${CMAKE_SOURCE_DIR}/src/ftp-engine/tests/PeerSupport.cpp
    ${CMAKE_SOURCE_DIR}/src/vault-store/tests/VaultTestSupport.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/QtTestApplication.cpp
  LIBS corvanthel_file_routing Qt6::Test
  PEERS sshd vsftpd pureftpd s3rver s3test)
