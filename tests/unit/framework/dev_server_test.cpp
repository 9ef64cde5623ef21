#include "framework/dev_server.h"

#include <gtest/gtest.h>

namespace korvi {
namespace {

// The origin that a page of the address sends, as WebKit writes it; nothing for what is no
// server address.
TEST(DevServerOrigin, IsTheOriginAPageOfTheServerSends) {
  struct Case {
    const char* address;
    std::optional<std::string> origin;
  };
  const std::vector<Case> cases = {
      {"http://localhost:3000/", "http://localhost:3000"},
      {"http://localhost:3000", "http://localhost:3000"},
      {"HTTP://LocalHost:3000/", "http://localhost:3000"},
      {"http://127.0.0.1:45011/", "http://127.0.0.1:45011"},
      {"https://dev.korvi.example/", "https://dev.korvi.example"},
      {"http://localhost:80/", "http://localhost"},
      {"https://localhost:443/", "https://localhost"},
      {"https://localhost:80/", "https://localhost:80"},
      {"http://[::1]:3000/", "http://[::1]:3000"},
      {"http://[::1]/", "http://[::1]"},
      {"http://localhost:03000/", "http://localhost:3000"},
      {"localhost:3000", std::nullopt},
      {"ftp://localhost:3000/", std::nullopt},
      {"korvi://localhost/", std::nullopt},
      {"http:///", std::nullopt},
      {"http://:3000/", std::nullopt},
      {"http://localhost:/", std::nullopt},
      {"http://localhost:0/", std::nullopt},
      {"http://localhost:65536/", std::nullopt},
      {"http://localhost:3x/", std::nullopt},
      {"http://user@localhost:3000/", std::nullopt},
      {"http://localhost:3000/app/", std::nullopt},
      {"http://localhost:3000/?x=1", std::nullopt},
      {"http://localhost:3000/#top", std::nullopt},
      {"http://local host/", std::nullopt},
      {"http://[::1/", std::nullopt},
      {"http://[::1]x/", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(dev_server_origin(c.address), c.origin) << c.address;
}

}  // namespace
}  // namespace korvi
