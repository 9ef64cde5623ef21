#pragma once
// The host's built-in configuration: nothing is read from a settings file.
#include <string>

#include "framework/config.h"

namespace korvi {

// Outside hosts named by the content-security policy, by role.
namespace csp_hosts {
inline constexpr const char* kFontStylesheets = "https://fonts.korvilog.com";
inline constexpr const char* kFontFiles = "https://fontfiles.korvilog.com";
inline constexpr const char* kChatWidget = "https://*.chat.korvilog.com";
inline constexpr const char* kPaymentProvider = "https://*.pay.korvilog.com";
}  // namespace csp_hosts

inline constexpr const char* kProductName = "Korvi Log";
inline constexpr const char* kIdentifier = "com.korvilog.desktop";
inline constexpr const char* kStartPage = "/ko/login";
inline constexpr const char* kBrowserArgs =
    "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection --disable-background-timer-throttling "
    "--disable-backgrounding-occluded-windows --disable-renderer-backgrounding";

// The content-security policy: twelve directives joined by "; ".
std::string content_security_policy();

// The updater's section: {"endpoints": [address], "pubkey": text}, from the build settings.
Json updater_section();

AppConfig built_in_config();
PackageInfo package_info();
Icon default_window_icon();

}  // namespace korvi
