/*
 * Checks which host strings are offered as a TLS server name and that a new context refuses
 * protocol versions below 1.2.
 */
#include "ftp-engine/FTPTls.h"

#include <gtest/gtest.h>

namespace {

TEST(FTPTls, SendsNoServerNameForAddressLiterals) {
  EXPECT_EQ(corvanthel::ftp_engine::serverNameFor("192.0.2.7"), std::nullopt);
  EXPECT_EQ(corvanthel::ftp_engine::serverNameFor("::1"), std::nullopt);
  EXPECT_EQ(corvanthel::ftp_engine::serverNameFor("2001:db8::5"), std::nullopt);
  // Only bare address literals are held back: with brackets the text counts as a name, and names
  // pass unchanged, trailing dot included.
  EXPECT_EQ(corvanthel::ftp_engine::serverNameFor("[::1]"), "[::1]");
  EXPECT_EQ(corvanthel::ftp_engine::serverNameFor("ftp.example.org."), "ftp.example.org.");
  EXPECT_EQ(corvanthel::ftp_engine::serverNameFor("localhost"), "localhost");
}

TEST(FTPTls, AContextIsMadeWithTLS12AtTheLowest) {
  auto tls = corvanthel::ftp_engine::FTPTlsContext::create();
  ASSERT_TRUE(tls) << tls.error().message();
  EXPECT_EQ(SSL_CTX_get_min_proto_version((*tls)->context()), TLS1_2_VERSION);
}

}  // namespace
