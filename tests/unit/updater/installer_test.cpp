/*
 * Tests the updater's installer side: telling a zip, NSIS or MSI payload apart from its leading
 * bytes, quoting arguments for a command line, building the passive install commands, and refusing
 * to start a program not named by an absolute path. prepare_installer writes the payload, or the
 * first installer inside a zip, into a fresh per-update folder under a temporary root. The
 * PrepareInstaller fixture gives each test its own root, so anything a refused payload leaves
 * behind shows up in folders().
 */
#include "framework/plugins/updater/installer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "test_bytes.h"
#include "test_https_server.h"

namespace korvi::updater {
namespace {

using korvi::testing::bytes_of;
using korvi::testing::TempDir;
using korvi::testing::zip_archive;
namespace fs = std::filesystem;

const std::string kMsiMagic = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";

// Only three of the PK-prefixed four-byte headers count as zip, "MZ" alone marks NSIS, and an MSI
// magic one byte short, a lone "M" or empty input give no kind at all.
TEST(Installer, TellsTheKindOfTheBytes) {
  struct Case {
    std::string bytes;
    std::optional<BinaryKind> kind;
  } cases[] = {
      {std::string("PK\x03\x04rest", 8), BinaryKind::Zip}, {std::string("PK\x05\x06", 4), BinaryKind::Zip},
      {std::string("PK\x07\x08", 4), BinaryKind::Zip},     {std::string("PK\x01\x02", 4), std::nullopt},
      {"MZ\x90", BinaryKind::Nsis},                        {kMsiMagic + "x", BinaryKind::Msi},
      {kMsiMagic.substr(0, 7), std::nullopt},              {"M", std::nullopt},
      {"", std::nullopt},                                  {"#!/bin/sh", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(detect_binary_kind(bytes_of(c.bytes)), c.kind) << c.bytes;
}

// Arguments holding a space or a quote, and the empty one, are wrapped in quotes; an inner quote
// gets a backslash, backslashes just before a quote are doubled, and a trailing backslash is
// doubled so it cannot escape the closing quote.
TEST(Installer, QuotesArgumentsOnlyWhereNeeded) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"plain", "plain"},
      {"", "\"\""},
      {"with space", "\"with space\""},
      {"C:\\Temp\\a b\\", "\"C:\\Temp\\a b\\\\\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"back\\\"slash", "\"back\\\\\\\"slash\""},
  };
  for (const auto& c : cases) EXPECT_EQ(quote_argument(c.in), c.out) << c.in;
}

// NSIS gets /P /R /UPDATE /ARGS followed by the host arguments, each quoted as needed. MSI runs
// through msiexec.exe in System32 of the given SYSTEMROOT, with all host arguments joined by
// spaces into one quoted LAUNCHAPPARGS value; with no SYSTEMROOT the program is the bare
// msiexec.exe.
TEST(Installer, BuildsThePassiveCommandLines) {
  auto nsis = nsis_command("/data/u/Korvi Log-3.8.0-installer.exe", {"--flag", "two words"});
  EXPECT_EQ(nsis.command_line(), "\"/data/u/Korvi Log-3.8.0-installer.exe\" /P /R /UPDATE /ARGS --flag \"two words\"");
  EXPECT_EQ(nsis_command("/u/k.exe", {}).command_line(), "/u/k.exe /P /R /UPDATE /ARGS");

  auto msi = msi_command("/data/u/Korvi Log-3.8.0-installer.msi", {"--a", "--b"}, std::string("/win"));
  EXPECT_EQ(msi.program, "/win/System32/msiexec.exe");
  EXPECT_EQ(msi.command_line(),
            "/win/System32/msiexec.exe /i \"/data/u/Korvi Log-3.8.0-installer.msi\" /passive /promptrestart "
            "AUTOLAUNCHAPP=True LAUNCHAPPARGS=\"--a --b\"");
  auto bare = msi_command("/u/k.msi", {}, std::nullopt);
  EXPECT_EQ(bare.command_line(), "msiexec.exe /i /u/k.msi /passive /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS=\"\"");
}

// A bare or relative program name would be looked up from the current folder.
TEST(Installer, StartsOnlyAProgramNamedByAnAbsolutePath) {
  // Every SYSTEMROOT that is missing, empty, relative or a drive-letter path yields this same
  // refusal, while a relative installer path is named in its own message.
  const std::string no_msiexec = "the installer could not be started: SYSTEMROOT names no absolute folder that holds msiexec.exe";
  struct Case {
    const char* what;
    LaunchCommand command;
    std::optional<std::string> refusal;
  } cases[] = {
      {"no SYSTEMROOT", msi_command("/u/k.msi", {}, std::nullopt), no_msiexec},
      {"an empty SYSTEMROOT", msi_command("/u/k.msi", {}, std::string()), no_msiexec},
      {"a relative SYSTEMROOT", msi_command("/u/k.msi", {}, std::string("Windows")), no_msiexec},
      {"a drive letter", msi_command("/u/k.msi", {}, std::string("C:/Windows")), no_msiexec},
      {"an absolute SYSTEMROOT", msi_command("/u/k.msi", {}, std::string("/win")), std::nullopt},
      {"an installer by its path", nsis_command("/u/k.exe", {}), std::nullopt},
      {"an installer by a relative path", nsis_command("u/k.exe", {}),
       "the installer could not be started: u/k.exe is not an absolute path"},
  };
  for (const auto& c : cases) EXPECT_EQ(launch_refusal(c.command), c.refusal) << c.what;
}

// settings() points temp_root at the fixture's TempDir, and folders() lists what sits directly
// inside it.
class PrepareInstaller : public ::testing::Test {
 protected:
  InstallSettings settings() const {
    InstallSettings s;
    s.product_name = "Korvi Log";
    s.version = "3.8.0";
    s.host_args = {};
    s.temp_root = tmp_.path();
    return s;
  }
  std::vector<std::string> folders() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(tmp_.path())) out.push_back(e.path().filename().string());
    return out;
  }
  TempDir tmp_;
};

// The installer is written into a new folder named "<product>-<version>-updater-" plus a non-empty
// suffix, under its own name with the kind's extension. An empty program in the tuple means the
// program is the installer itself, as for NSIS; MSI runs through msiexec.exe.
TEST_F(PrepareInstaller, WritesAnInstallerTakenFromTheBytes) {
  for (const auto& [bytes, ext, program] :
       {std::tuple{std::string("MZ nsis installer"), ".exe", ""}, {kMsiMagic + "package", ".msi", "msiexec.exe"}}) {
    TempDir root;
    auto s = settings();
    s.temp_root = root.path();
    auto command = prepare_installer(bytes_of(bytes), s);
    ASSERT_TRUE(command.is_ok()) << command.error();
    fs::path installer = command.value().installer;
    EXPECT_EQ(installer.filename().string(), std::string("Korvi Log-3.8.0-installer") + ext);
    EXPECT_EQ(installer.parent_path().parent_path().string(), root.path());
    EXPECT_EQ(installer.parent_path().filename().string().rfind("Korvi Log-3.8.0-updater-", 0), 0u);
    EXPECT_GT(installer.parent_path().filename().string().size(), std::string("Korvi Log-3.8.0-updater-").size());
    std::ifstream in(installer, std::ios::binary);
    std::string written((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(written, bytes);
    EXPECT_EQ(command.value().program, *program ? program : installer.string());
  }
}

TEST_F(PrepareInstaller, UnpacksAnArchiveAndUsesItsFirstInstaller) {
  std::string zip = zip_archive({{"readme.txt", "hi"}, {"bin/Korvi Log_3.8.0_x64-setup.EXE", "MZ one"},
                              {"second.msi", "msi"}});
  auto command = prepare_installer(bytes_of(zip), settings());
  ASSERT_TRUE(command.is_ok()) << command.error();
  fs::path installer = command.value().installer;
  EXPECT_EQ(installer.filename().string(), "Korvi Log_3.8.0_x64-setup.EXE");
  EXPECT_EQ(command.value().arguments.front(), "/P");
  std::ifstream in(installer, std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "MZ one");
  EXPECT_TRUE(fs::exists(installer.parent_path().parent_path() / "readme.txt"));

  auto msi = prepare_installer(bytes_of(zip_archive({{"a/Korvi.msi", "package"}})), settings());
  ASSERT_TRUE(msi.is_ok()) << msi.error();
  EXPECT_EQ(msi.value().program, "msiexec.exe");
}

// The near-match setup.exe.txt does not count as an installer, an entry climbing out with ".." is
// refused by name, and a zip cut in half is malformed.
TEST_F(PrepareInstaller, RefusesBadBytesWithTheirText) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string error;
  } cases[] = {
      {"unknown kind", "#!/bin/sh\nrm -rf ~\n", "invalid updater binary format"},
      {"archive without installer", zip_archive({{"readme.txt", "hi"}, {"setup.exe.txt", "no"}}),
       "binary for the current target not found in the archive"},
      {"archive escaping its folder", zip_archive({{"../evil.exe", "MZ"}}),
       "the update archive holds an unsafe path: ../evil.exe"},
      {"archive cut short", [&] {
         std::string z = zip_archive({{"k.exe", "MZ installer"}});
         return z.substr(0, z.size() / 2);
       }(), "the update archive is malformed"},
  };
  for (const auto& c : cases) {
    auto r = prepare_installer(bytes_of(c.bytes), settings());
    ASSERT_FALSE(r.is_ok()) << c.what;
    EXPECT_EQ(r.error(), c.error) << c.what;
  }
  // After all refusals nothing may have been written beside the temporary root, and no folder may
  // remain inside it.
  EXPECT_FALSE(fs::exists(fs::path(tmp_.path()).parent_path() / "evil.exe"));
  EXPECT_EQ(folders(), std::vector<std::string>{}) << "a refused archive leaves its folder behind";
}

TEST_F(PrepareInstaller, SaysWhenTheTemporaryFolderCannotBeMade) {
  auto s = settings();
  // temp_root names a folder whose parent does not exist, so the per-update folder cannot be made
  // and no payload is written.
  s.temp_root = tmp_.file("missing/folder");
  auto r = prepare_installer(bytes_of("MZ"), s);
  ASSERT_FALSE(r.is_ok());
  EXPECT_EQ(r.error(), "failed to create temporary directory");
}

}  // namespace
}  // namespace korvi::updater
