// The signer against the published Signature Version 4 examples and against the
// signatures curl --aws-sigv4 makes for the same requests at the same time.

#include "s3-engine/Digest.h"
#include "s3-engine/SigV4.h"
#include "s3-engine/UriEncoding.h"
#include "tests/support/PeerInfo.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <regex>
#include <thread>

namespace corvanthel::s3_engine {
namespace {

const std::string kEmptyHash = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

struct Vector {
  const char* name;
  SigningRequest request;
  SigningScope scope;
  const char* signature;
};

SigningScope suiteScope() {
  return {"AKIDEXAMPLE", "wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY", "us-east-1", "service", "20150830T123600Z"};
}
SigningScope s3Scope() {
  return {"AKIAIOSFODNN7EXAMPLE", "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY", "us-east-1", "s3", "20130524T000000Z"};
}
std::vector<std::pair<std::string, std::string>> suiteHeaders() {
  return {{"Host", "example.amazonaws.com"}, {"X-Amz-Date", "20150830T123600Z"}};
}

std::vector<Vector> vectors() {
  return {
      {"get-vanilla", {"GET", "/", {}, suiteHeaders(), kEmptyHash}, suiteScope(),
       "5fa00fa31553b73ebf1942676e86291e8372ff2a2260956d9b8aae1d763fbf31"},
      {"get-vanilla-query-order-key-case",
       {"GET", "/", {{"Param2", "value2"}, {"Param1", "value1"}}, suiteHeaders(), kEmptyHash}, suiteScope(),
       "b97d918cfa904a5beff61c982a1b6f458b799221646efd99d3219ec94cdf2500"},
      {"get-vanilla-empty-query-key", {"GET", "/", {{"Param1", "value1"}}, suiteHeaders(), kEmptyHash}, suiteScope(),
       "a67d582fa61cc504c4bae71f336f98b97f1ea3c7a6bfe1b6e45aec72011b9aeb"},
      {"get-vanilla-query-unreserved",
       {"GET", "/",
        {{"-._~0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz",
          "-._~0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"}},
        suiteHeaders(), kEmptyHash},
       suiteScope(), "9c3e54bfcdf0b19771a7f523ee5669cdf59bc7cc0884027167c21bb143a40197"},
      {"get-vanilla-utf8-query", {"GET", "/", {{"\xe1\x88\xb4", "bar"}}, suiteHeaders(), kEmptyHash}, suiteScope(),
       "2cdec8eed098649ff3a119c94853b13c643bcf08f8b0a1d91e12c9027818dd04"},
      {"post-vanilla", {"POST", "/", {}, suiteHeaders(), kEmptyHash}, suiteScope(),
       "5da7c1a2acd57cee7505fc6676e4e544621c30862966e37dddb68e92efbe5d6b"},
      {"post-x-www-form-urlencoded",
       {"POST", "/", {},
        {{"Content-Type", "application/x-www-form-urlencoded"}, {"Host", "example.amazonaws.com"},
         {"X-Amz-Date", "20150830T123600Z"}},
        hexLower(sha256(std::string_view("Param1=value1")))},
       suiteScope(), "ff11897932ad3f4e8b18135d722051e5ac45fc38421b1da7b9d196a0fe09473a"},
      // The S3 examples: a ranged GET, a PUT with its payload hash, a sub-resource
      // without a value, and a listing with parameters.
      {"s3-get-object",
       {"GET", "/test.txt", {},
        {{"Host", "examplebucket.s3.amazonaws.com"}, {"Range", "bytes=0-9"}, {"x-amz-content-sha256", kEmptyHash},
         {"x-amz-date", "20130524T000000Z"}},
        kEmptyHash},
       s3Scope(), "f0e8bdb87c964420e857bd35b5d6ed310bd44f0170aba48dd91039c6036bdb41"},
      {"s3-put-object",
       {"PUT", "/" + uriEncodePath("test$file.text"), {},
        {{"Host", "examplebucket.s3.amazonaws.com"}, {"Date", "Fri, 24 May 2013 00:00:00 GMT"},
         {"x-amz-date", "20130524T000000Z"}, {"x-amz-storage-class", "REDUCED_REDUNDANCY"},
         {"x-amz-content-sha256", hexLower(sha256(std::string_view("Welcome to Amazon S3.")))}},
        hexLower(sha256(std::string_view("Welcome to Amazon S3.")))},
       s3Scope(), "98ad721746da40c64f1a55b78f14c238d841ea1380cd77a1b5971af0ece108bd"},
      {"s3-get-bucket-lifecycle",
       {"GET", "/", {{"lifecycle", ""}},
        {{"Host", "examplebucket.s3.amazonaws.com"}, {"x-amz-content-sha256", kEmptyHash},
         {"x-amz-date", "20130524T000000Z"}},
        kEmptyHash},
       s3Scope(), "fea454ca298b7da1c68078a5d1bdbfbbe0d65c699e0f91ac7a200a0136783543"},
      {"s3-list-objects",
       {"GET", "/", {{"max-keys", "2"}, {"prefix", "J"}},
        {{"Host", "examplebucket.s3.amazonaws.com"}, {"x-amz-content-sha256", kEmptyHash},
         {"x-amz-date", "20130524T000000Z"}},
        kEmptyHash},
       s3Scope(), "34b48302e7b5fa45bde8084f4b7868a86f0a534bc59db6670ed5711ef69dc6f7"},
  };
}

TEST(SigV4, MatchesThePublishedExamples) {
  for (const auto& v : vectors()) {
    EXPECT_EQ(signature(v.request, v.scope), v.signature) << v.name << "\n" << canonicalRequest(v.request);
  }
}

TEST(SigV4, AuthorizationHeaderNamesScopeAndSignedHeaders) {
  const auto v = vectors().front();
  EXPECT_EQ(authorizationHeader(v.request, v.scope),
            "AWS4-HMAC-SHA256 Credential=AKIDEXAMPLE/20150830/us-east-1/service/aws4_request, "
            "SignedHeaders=host;x-amz-date, Signature=5fa00fa31553b73ebf1942676e86291e8372ff2a2260956d9b8aae1d763fbf31");
  EXPECT_EQ(amzDate(1440938160), "20150830T123600Z");
}

TEST(SigV4, EncodesKeysOnceAndKeepsDotSegments) {
  EXPECT_EQ(uriEncodePath("dir one/../a+b~x//é&?#%.txt"), "dir%20one/../a%2Bb~x//%C3%A9%26%3F%23%25.txt");
  EXPECT_EQ(uriEncode("a/b c"), "a%2Fb%20c");
  EXPECT_EQ(canonicalQuery({{"uploads", ""}, {"prefix", "a b/c"}, {"delete", ""}}), "delete=&prefix=a%20b%2Fc&uploads=");
}

// --- curl --aws-sigv4 as a second signer ------------------------------------------

struct Captured {
  std::string method, path, query;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string header(const std::string& lowerName) const {
    for (const auto& [n, v] : headers) {
      if (n == lowerName) return v;
    }
    return {};
  }
};

std::string lowerText(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string percentDecode(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      out.push_back(static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// Accepts one connection, reads the request head, answers 200 and returns what came.
class OneShotListener {
 public:
  OneShotListener() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    listen(fd_, 1);
    socklen_t len = sizeof addr;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
  }
  ~OneShotListener() { close(fd_); }
  int port() const { return port_; }

  Captured accept() {
    const int c = ::accept(fd_, nullptr, nullptr);
    std::string data;
    char buf[4096];
    while (data.find("\r\n\r\n") == std::string::npos) {
      const auto n = read(c, buf, sizeof buf);
      if (n <= 0) break;
      data.append(buf, static_cast<std::size_t>(n));
    }
    const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    (void)!write(c, reply.data(), reply.size());
    close(c);
    Captured out;
    std::istringstream in(data.substr(0, data.find("\r\n\r\n")));
    std::string line;
    std::getline(in, line);
    std::istringstream first(line);
    std::string target;
    first >> out.method >> target;
    out.path = target.substr(0, target.find('?'));
    if (target.find('?') != std::string::npos) out.query = target.substr(target.find('?') + 1);
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const auto colon = line.find(':');
      if (colon == std::string::npos) continue;
      out.headers.emplace_back(lowerText(line.substr(0, colon)), line.substr(line.find_first_not_of(' ', colon + 1)));
    }
    return out;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

TEST(SigV4, MatchesCurlForTheSameRequestAndTime) {
  struct Case {
    const char* method;
    const char* pathAndQuery;
    const char* payloadHash;
  };
  // curl 7.88 signs the query as it stands in the URL, so the cases give it in the
  // canonical form (sorted, encoded, "name=" for a name without a value).
  const std::vector<Case> cases = {
      {"GET", "/bucket?continuation-token=a%2Bb%3D%3D&delimiter=%2F&list-type=2&prefix=dir%20one%2F", kEmptyHash.c_str()},
      {"GET", "/bucket/dir%20one/..//a%2Bb~x%26y%3C%3E%C3%A9.txt", kEmptyHash.c_str()},
      {"PUT", "/bucket/key?partNumber=2&uploadId=abc-DEF_123", "UNSIGNED-PAYLOAD"},
      {"POST", "/bucket?delete=", kEmptyHash.c_str()},
      {"GET", "/bucket?prefix=a%2Fb.txt&uploads=", kEmptyHash.c_str()},
      {"DELETE", "/bucket/%E2%9C%93/x?uploadId=z", kEmptyHash.c_str()},
  };
  for (const auto& c : cases) {
    OneShotListener listener;
    auto captured = std::async(std::launch::async, [&] { return listener.accept(); });
    const std::string url = "http://127.0.0.1:" + std::to_string(listener.port()) + c.pathAndQuery;
    const std::string command = std::string("curl -s --path-as-is -X ") + c.method +
                                " --aws-sigv4 aws:amz:eu-central-1:s3 --user 'AKTEST:secret/with+chars' "
                                "-H 'x-amz-date: 20240229T235959Z' -H 'x-amz-content-sha256: " +
                                c.payloadHash + "' '" + url + "' -o /dev/null";
    const auto run = testsupport::runCommand(command);
    ASSERT_EQ(run.status, 0) << "curl failed: " << command;
    const Captured got = captured.get();

    const std::regex form("Credential=([^/]+)/[^,]+, SignedHeaders=([^,]+), Signature=([0-9a-f]+)");
    std::smatch m;
    const std::string auth = got.header("authorization");
    ASSERT_TRUE(std::regex_search(auth, m, form)) << auth;
    SigningRequest ours{got.method, got.path, {}, {}, c.payloadHash};
    if (!got.query.empty()) {
      std::istringstream q(got.query);
      std::string item;
      while (std::getline(q, item, '&')) {
        const auto eq = item.find('=');
        ours.query.emplace_back(percentDecode(item.substr(0, eq)),
                                eq == std::string::npos ? "" : percentDecode(item.substr(eq + 1)));
      }
    }
    std::istringstream signedNames(m[2].str());
    std::string name;
    while (std::getline(signedNames, name, ';')) ours.headers.emplace_back(name, got.header(name));
    const SigningScope scope{"AKTEST", "secret/with+chars", "eu-central-1", "s3", "20240229T235959Z"};
    EXPECT_EQ(signature(ours, scope), m[3].str()) << c.method << " " << c.pathAndQuery << "\n"
                                                  << canonicalRequest(ours);
  }
}

}  // namespace
}  // namespace corvanthel::s3_engine
