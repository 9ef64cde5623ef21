/*
 * Pins the built-in configuration: the exact content security policy text, the updater plugin
 * section, the main window and package identity, and the default window icon's size and
 * transparency.
 */
#include "main/configuration.h"

#include <gtest/gtest.h>

#include <sstream>

namespace korvi {
namespace {

TEST(Configuration, PolicyIsTheTwelveDirectivesInOrder) {
  const std::string expected =
      "default-src 'self'; "
      "script-src 'self' 'unsafe-inline' 'unsafe-eval' https:; "
      "style-src 'self' 'unsafe-inline' https://fonts.korvilog.com https://*.chat.korvilog.com; "
      "font-src 'self' data: https://fontfiles.korvilog.com https://*.chat.korvilog.com; "
      "img-src 'self' data: blob: https:; "
      "connect-src 'self' https: wss: ws://localhost:* http://localhost:* ws://127.0.0.1:* http://127.0.0.1:* ipc: "
      "http://ipc.localhost; "
      "frame-src 'self' https:; "
      "worker-src 'self' blob:; "
      "object-src 'none'; "
      "base-uri 'self'; "
      "frame-ancestors 'none'; "
      "form-action 'self' https://*.pay.korvilog.com";
  // Compared as one string, so any change in directive order, spacing or sources fails.
  // built_in_config must carry the same text as content_security_policy.
  EXPECT_EQ(content_security_policy(), expected);
  EXPECT_EQ(built_in_config().security.csp, expected);
}

TEST(Configuration, UpdaterSectionReadsBackAsItsObject) {
  // Dumping and parsing back compares the section as JSON values, so key order and spacing do not
  // matter. The size check below proves updater is the only plugin.
  Json section = Json::parse(built_in_config().plugins.at("updater").dump());
  EXPECT_EQ(section, Json::parse(R"({"endpoints":["https://127.0.0.1:1/latest.json"],"pubkey":"test-key"})"));
  EXPECT_EQ(built_in_config().plugins.size(), 1u);
}

TEST(Configuration, MainWindowAndIdentity) {
  AppConfig c = built_in_config();
  EXPECT_EQ(c.product_name, "Korvi Log");
  EXPECT_EQ(c.version, "3.7.0");
  // The identifier must have exactly three dot-separated parts, the last being 'desktop'.
  EXPECT_EQ(c.identifier.substr(c.identifier.rfind('.') + 1), "desktop");
  EXPECT_EQ(std::count(c.identifier.begin(), c.identifier.end(), '.'), 2);
  ASSERT_EQ(c.windows.size(), 1u);
  const WindowConfig& w = c.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.url, "/ko/login");
  EXPECT_EQ(w.title, "Korvi Log");
  EXPECT_EQ(w.width, 1200);
  EXPECT_EQ(w.height, 800);
  EXPECT_TRUE(w.center);
  EXPECT_TRUE(w.resizable);
  EXPECT_TRUE(w.background_throttling_disabled);
  EXPECT_EQ(w.additional_browser_args->size(), 174u);
  EXPECT_EQ(package_info().description, "Korvi Log - Coffee Roasting Log Manager");
  EXPECT_EQ(package_info().crate_name, "korvi-log");
}

TEST(Configuration, DefaultIconIs32By32Rgba) {
  Icon icon = default_window_icon();
  EXPECT_EQ(icon.width, 32u);
  EXPECT_EQ(icon.height, 32u);
  // 32 × 32 pixels × 4 bytes per RGBA pixel = 4096 bytes.
  ASSERT_EQ(icon.rgba.size(), 4096u);
  // The icon's corners are transparent, its centre opaque.
  EXPECT_EQ(icon.rgba[3], 0);
  // (16 × 32 + 16) × 4 + 3 = 2115, the alpha byte of the pixel at row 16, column 16. Index 3 above
  // is the top-left pixel's alpha.
  EXPECT_EQ(icon.rgba[(16 * 32 + 16) * 4 + 3], 255);
}

}  // namespace
}  // namespace korvi
