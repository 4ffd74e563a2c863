/*
 * Checks how the reply parser cuts one FTP reply off the front of a buffer, how many bytes it
 * consumes, and when it gives no value. The helper cut() turns the consumed count into the
 * remaining text, so a test can feed the rest back in and take replies one after the other. A last
 * test covers the small helpers of the response, error and configuration types.
 */
#include "ftp-engine/FTPResponseParser.h"

#include <gtest/gtest.h>

#include "ftp-engine/FTPTypes.h"

namespace {

using corvanthel::ftp_engine::FTPResponse;
using corvanthel::ftp_engine::FTPResponseParser::parse;

struct Cut {
  FTPResponse response;
  std::string rest;
};

std::optional<Cut> cut(const std::string& buffer) {
  auto parsed = parse(buffer);
  if (!parsed) return std::nullopt;
  // For "230 OK\r\n150 Op" the parser consumes 8 bytes, line end included, which leaves "150 Op"
  // for the next call.
  return Cut{parsed->response, buffer.substr(parsed->consumed)};
}

TEST(FTPResponseParser, CutsSingleAndMultiLineReplies) {
  struct Case {
    std::string in;
    int64_t code;
    std::vector<std::string> lines;
    std::string rest;
  };
  // A multi-line reply ends only at a line with the opening code followed by a space, so "200
  // other" and "211-again" remain content. Inner lines lose one leading space and blank ones are
  // dropped. "+12" is read as a signed number and gives code 12.
  const Case cases[] = {
      {"220 Service ready\r\n", 220, {"Service ready"}, ""},
      {"230 OK\r\n150 Op", 230, {"OK"}, "150 Op"},
      {"211-Features:\r\n MLST type*;size*;\r\n SIZE\r\n211 End\r\n", 211,
       {"Features:", "MLST type*;size*;", "SIZE", "End"}, ""},
      {"200 \r\n", 200, {""}, ""},
      {"211-a\r\n211 \r\nrest", 211, {"a", ""}, "rest"},
      {"211-a\r\n200 other\r\n211-again\r\n211 end\r\n", 211, {"a", "200 other", "211-again", "end"}, ""},
      {"211-a\r\n\r\n\r\n  two spaces\r\n211 end\r\n", 211, {"a", " two spaces", "end"}, ""},
      {"+12 signed code\r\n", 12, {"signed code"}, ""},
  };
  for (const auto& c : cases) {
    const auto got = cut(c.in);
    ASSERT_TRUE(got) << c.in;
    EXPECT_EQ(got->response.code, c.code) << c.in;
    EXPECT_EQ(got->response.lines, c.lines) << c.in;
    EXPECT_EQ(got->rest, c.rest) << c.in;
  }
}

TEST(FTPResponseParser, AnswersNothingUntilAReplyIsCompleteOrForTextThatCannotStartOne) {
  // Unfinished replies and text that can never become one give the same empty result. "220\r\n"
  // lacks the space after the code, and "220 a\n" lacks the carriage return.
  for (const std::string in : {"220 Service ready", "211-Features:\r\n SIZE\r\n", "", "\r\n", "22\r\n",
                               "220\r\n", "abc hello\r\n", "220xhello\r\n", "220 a\n"}) {
    EXPECT_FALSE(parse(in)) << in;
  }
}

TEST(FTPResponseParser, TwoRepliesInOneBufferComeOutOneAfterTheOther) {
  const auto first = cut("331 Password\r\n230 Logged in\r\n");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->response.code, 331);
  const auto second = cut(first->rest);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->response, (FTPResponse{230, {"Logged in"}}));
  EXPECT_EQ(second->rest, "");
}

TEST(FTPTypes, ComputedPropertiesAndTexts) {
  const FTPResponse multi{211, {"a", "b"}};
  EXPECT_EQ(multi.text(), "a\nb");
  EXPECT_TRUE((FTPResponse{150, {""}}.isPreliminary()));
  EXPECT_TRUE((FTPResponse{350, {""}}.isIntermediate()));
  EXPECT_TRUE((FTPResponse{350, {""}}.isSuccess()));
  EXPECT_FALSE((FTPResponse{400, {""}}.isSuccess()));
  EXPECT_EQ(corvanthel::ftp_engine::securityFromText("explicit"), corvanthel::ftp_engine::FTPSecurity::explicitTLS);
  EXPECT_EQ(corvanthel::ftp_engine::securityFromText("implicit"), corvanthel::ftp_engine::FTPSecurity::implicitTLS);
  EXPECT_EQ(corvanthel::ftp_engine::securityFromText("none"), corvanthel::ftp_engine::FTPSecurity::none);
  // The security names are case-sensitive, unlike the anonymous user name checked below.
  EXPECT_FALSE(corvanthel::ftp_engine::securityFromText("Explicit"));
  corvanthel::ftp_engine::FTPClientConfig config{"h", 21, "AnonYmous", "", corvanthel::ftp_engine::FTPSecurity::none, {}};
  EXPECT_TRUE(config.isAnonymous());
  // Errors with the same code but different server text are not equal.
  EXPECT_NE(corvanthel::ftp_engine::FTPError::response(550, "a"), corvanthel::ftp_engine::FTPError::response(550, "b"));
  EXPECT_EQ(corvanthel::ftp_engine::FTPError::tlsRequired().message(), "The server rejected the TLS upgrade (AUTH TLS).");
  EXPECT_EQ(corvanthel::ftp_engine::FTPError::response(550, "No such file").message(), "FTP error 550: No such file");
}

}  // namespace
