// The updater plugin's commands as a page calls them, against the loopback HTTPS server,
// with installers signed by the real minisign tool.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <csignal>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "framework/app.h"
#include "framework/plugins/updater/updater_plugin.h"
#include "framework/webview.h"
#include "minisign_signer.h"
#include "test_https_server.h"

namespace korvi {
namespace {

using korvi::testing::MinisignSigner;
using korvi::testing::TempDir;
using korvi::testing::TestHttpsServer;
namespace fs = std::filesystem;

// A web view that keeps the scripts it is asked to run (the channel's messages).
class RecordingWebview : public Webview {
 public:
  // The label "main" matches the webview and window labels set in invoke and the resource table
  // the tests read through app_->resources("main").
  std::string label() const override { return "main"; }
  std::string window_label() const override { return "main"; }
  // Locks because the plugin may call eval from its own threads while a test reads the same list
  // through channel_messages.
  void eval(std::string script) override {
    std::lock_guard lock(mutex_);
    scripts_.push_back(std::move(script));
  }
  std::string url() const override { return "korvi://localhost/ko/login"; }
  std::string title() const override { return "Korvi Log"; }
  LogicalSize inner_size() const override { return {}; }
  LogicalSize outer_size() const override { return {}; }
  PhysicalPosition outer_position() const override { return {}; }
  double scale_factor() const override { return 1; }
  // The launch hook reads this at the moment of launch, so it records whether the host's window
  // was hidden before the installer was started.
  bool is_visible() const override { return visible_; }
  // Each hide is counted, so a test can check that the window was hidden exactly once per attempt.
  void hide() override {
    visible_ = false;
    ++hides_;
  }
  int hides() const { return hides_; }
  void show() override { visible_ = true; }
  void close() override {}

  // The messages sent on channel id, in the order of their index.
  std::vector<Json> channel_messages(std::uint32_t id) const {
    std::lock_guard lock(mutex_);
    std::map<std::uint64_t, Json> by_index;
    // For channel 7 the prefix is "window.__KORVI_INTERNALS__.runCallback(7, ", and a channel
    // message is that prefix, a JSON envelope and a closing parenthesis.
    const std::string prefix = "window.__KORVI_INTERNALS__.runCallback(" + std::to_string(id) + ", ";
    for (const auto& s : scripts_) {
      // rfind with position 0 is a starts-with test. Scripts for other channels and other
      // callbacks are skipped.
      if (s.rfind(prefix, 0) != 0) continue;
      // Drops the prefix and the one trailing ")" so that only the envelope object is parsed.
      Json envelope = Json::parse(s.substr(prefix.size(), s.size() - prefix.size() - 1));
      // Keyed by the envelope's index, so messages evaluated out of order still come back in index
      // order. A repeated index keeps the last message seen.
      by_index[envelope["index"].get<std::uint64_t>()] = envelope["message"];
    }
    std::vector<Json> out;
    // The map iterates in ascending index, which gives the returned order.
    for (auto& [i, m] : by_index) out.push_back(m);
    return out;
  }

 private:
  // Mutable so that the const channel_messages can still lock it.
  mutable std::mutex mutex_;
  std::vector<std::string> scripts_;
  // Atomic because the launch hook reads it on whatever thread runs the hand-over, while the
  // plugin hides and shows the view.
  std::atomic<bool> visible_{true};
  std::atomic<int> hides_{0};
};

// A backend with no real windows: prepare, run and quit do nothing, and run returns 0 at once. The
// app's only webview is the recording one.
class NoWindowBackend : public Backend {
 public:
  explicit NoWindowBackend(std::shared_ptr<Webview> view) : view_(std::move(view)) {}
  void prepare(App&) override {}
  int run(App&) override { return 0; }
  void quit(int) override {}
  // Reports the shared recording view as the host's single webview.
  std::vector<std::shared_ptr<Webview>> webviews() override { return {view_}; }

 private:
  std::shared_ptr<Webview> view_;
};

// One command's answer. On success value holds the result; on a refusal it holds the error text
// the tests compare.
struct Answer {
  bool ok;
  Json value;
};

class UpdaterPluginTest : public ::testing::Test {
 protected:
  // One loopback server and two signing keys serve the whole suite. other_ is a second key, used
  // where an installer must be signed by a key the app does not hold.
  static void SetUpTestSuite() {
    server_ = new TestHttpsServer();
    signer_ = new MinisignSigner();
    other_ = new MinisignSigner();
  }
  static void TearDownTestSuite() {
    delete server_;
    delete signer_;
    delete other_;
  }

  // Tests and their loops call this again by hand to get a fresh app, promise and counters. The
  // server, signers and tmp_ stay the same.
  void SetUp() override {
    // The installer folder goes under TMPDIR: a private one shows what was written.
    setenv("TMPDIR", tmp_.path().c_str(), 1);
    // A new promise each time, because one promise can be set only once and every round waits on
    // its own end.
    ended_ = std::promise<void>();
    launched_.reset();
    launches_ = 0;
    ends_ = 0;
    UpdaterHooks hooks;
    // Counts launches, keeps the command and notes the window state at launch. With no real
    // launcher it returns nullopt, which the tests treat as an installer that started.
    hooks.launch = [this](const updater::LaunchCommand& c) -> std::optional<std::string> {
      ++launches_;
      launched_ = c;
      launched_installer_ = webview_->is_visible() ? "visible" : "hidden";
      return system_launch_ ? system_launch_(c) : std::nullopt;
    };
    // Only the first end sets the promise. A second set_value would throw, and the concurrency
    // test counts later ends through ends_ instead.
    hooks.end_process = [this] {
      if (ends_++ == 0) ended_.set_value();
    };
    // Reports false at every step unless a test has set reached_.
    hooks.reached = [this](HandOverStep step) { return reached_ && reached_(step); };
    // SSL_CERT_FILE points at the server's CA file, so the plugin's HTTPS requests trust the
    // loopback server. Every other variable comes only from env_, never from the real environment.
    hooks.env = [this](const std::string& name) -> std::optional<std::string> {
      if (name == "SSL_CERT_FILE") return server_->ca_file();
      auto it = env_.find(name);
      if (it == env_.end()) return std::nullopt;
      return it->second;
    };
    AppBuilder builder;
    builder.plugin(make_updater_plugin(std::move(hooks)));
    builder.backend(std::make_unique<NoWindowBackend>(webview_));
    Context context;
    context.config.product_name = "Korvi Log";
    // One endpoint, the server's /latest.json, and the public key of signer_. Installers signed by
    // other_ therefore fail to verify.
    context.config.plugins =
        Json{{"updater", {{"endpoints", {server_->url("/latest.json")}}, {"pubkey", signer_->public_key_base64()}}}};
    context.package.name = "Korvi Log";
    // 3.7.0 is the running version that each manifest's version is compared against.
    context.package.version = SemVer{3, 7, 0, "", ""};
    app_ = builder.build(std::move(context));
  }

  // Undoes the TMPDIR set in SetUp, so a later test does not write into a removed folder.
  void TearDown() override { unsetenv("TMPDIR"); }

  // Publishes installer bytes with a signature made by signer, and a manifest naming them.
  void publish(const std::string& installer, const MinisignSigner& signer, bool legacy = false,
               const std::string& version = "3.8.0") {
    // The installer and the manifest live on the shared server, so a publish stays in place across
    // a later SetUp.
    server_->write_file("installer.bin", installer);
    Json manifest{{"version", version},
                  {"notes", "새 버전"},
                  {"pub_date", "2026-03-01T09:30:00+09:00"},
                  {"platforms",
                   {{"linux-x86_64", {{"url", server_->url("/installer.bin")}, {"signature", signer.sign(installer, legacy)}}}}}};
    server_->write_file("manifest.json", manifest.dump());
    // Both paths answer 200 with the file just written. Any other path is not routed.
    server_->set_routes(Json{{"/latest.json", {{"status", 200}, {"file", "manifest.json"}}},
                             {"/installer.bin", {{"status", 200}, {"file", "installer.bin"}}}});
  }

  // Sends one command as the road hands it over; the future holds its one answer.
  std::future<Answer> invoke(const std::string& command, Json args) {
    // Shared so the responder's callback can own it. If that callback is dropped without being
    // called, the promise breaks and get throws future_error.
    auto promise = std::make_shared<std::promise<Answer>>();
    auto future = promise->get_future();
    InvokeRequest request;
    request.cmd = "plugin:updater|" + command;
    request.body = std::move(args);
    request.webview_label = "main";
    request.window_label = "main";
    request.webview = webview_;
    request.responder = std::make_shared<Responder>([promise](InvokeResponse r) {
      promise->set_value(Answer{r.ok, std::get<Json>(r.value)});
    });
    // Kept so that a test can ask, after a hand-over, whether the last request was ever answered.
    last_responder_ = request.responder;
    // invoke returns false only for a command the plugin does not know, as the "uninstall" check
    // below shows.
    EXPECT_TRUE(app_->plugin("updater")->invoke(*app_, command, request));
    return future;
  }

  static Answer wait(std::future<Answer>& f) {
    // A bound against a hang only: the commands talk to a local server.
    if (f.wait_for(std::chrono::seconds(60)) != std::future_status::ready) return {false, "no answer"};
    return f.get();
  }

  // The answer of a call that hands over nothing: a refusal comes within seconds, and once the
  // host has ended for a hand-over no answer ever will.
  Answer answer_unless_handed_over(std::future<Answer>& f) {
    // A refusal is expected within 10 s. The future is polled every 20 ms so an end of the host
    // can be noticed between polls.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (f.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
      // Checked before the deadline: once the host has ended for a hand-over, waiting longer can
      // never bring an answer.
      if (ends_ > 0) return {false, "no answer: the installer was handed over and the host ended"};
      if (std::chrono::steady_clock::now() >= give_up) return {false, "no answer within 10 s"};
    }
    try {
      return f.get();
    } catch (const std::future_error&) {
      return {false, "no answer: the request ended without one"};
    }
  }

  // Only for commands that always answer. A hand-over would leave this waiting its full 60 s.
  Answer call(const std::string& command, Json args) {
    auto f = invoke(command, std::move(args));
    return wait(f);
  }

  std::vector<std::string> written_files() const {
    std::vector<std::string> out;
    // Recursive, because the installer goes into a folder inside TMPDIR. An empty list means no
    // byte of any installer reached the disk.
    for (const auto& e : fs::recursive_directory_iterator(tmp_.path())) {
      if (e.is_regular_file()) out.push_back(e.path().filename().string());
    }
    return out;
  }

  static TestHttpsServer* server_;
  static MinisignSigner* signer_;
  static MinisignSigner* other_;
  TempDir tmp_;
  std::map<std::string, std::string> env_;
  // Tests may replace this view before calling SetUp again, so each case starts with a visible
  // window and a zero hide count.
  std::shared_ptr<RecordingWebview> webview_ = std::make_shared<RecordingWebview>();
  std::unique_ptr<App> app_;
  std::optional<updater::LaunchCommand> launched_;
  std::string launched_installer_;
  std::atomic<int> launches_{0};
  std::atomic<int> ends_{0};
  // The real launcher behind the recording one, for the tests that start a real program.
  updater::InstallerLauncher system_launch_;
  std::promise<void> ended_;
  std::shared_ptr<Responder> last_responder_;
  std::function<bool(HandOverStep)> reached_;
};
TestHttpsServer* UpdaterPluginTest::server_ = nullptr;
MinisignSigner* UpdaterPluginTest::signer_ = nullptr;
MinisignSigner* UpdaterPluginTest::other_ = nullptr;

TEST_F(UpdaterPluginTest, CheckReturnsTheMetadataAndKeepsThePendingUpdate) {
  publish("MZ installer", *signer_);
  Answer a = call("check", Json::object());
  ASSERT_TRUE(a.ok) << a.value;
  EXPECT_EQ(a.value["currentVersion"], "3.7.0");
  EXPECT_EQ(a.value["version"], "3.8.0");
  EXPECT_EQ(a.value["date"], "2026-03-01T09:30:00+09:00");
  EXPECT_EQ(a.value["body"], "새 버전");
  EXPECT_EQ(a.value["rawJson"]["platforms"]["linux-x86_64"]["url"], server_->url("/installer.bin"));
  ASSERT_TRUE(a.value["rid"].is_number_unsigned());
  // close returns true only for a live handle, which shows that check kept the pending update
  // under the returned rid.
  EXPECT_TRUE(app_->resources("main").close(a.value["rid"].get<std::uint32_t>()));

  // A manifest version of "v3.7.0" equals the running 3.7.0, so check answers null.
  publish("MZ installer", *signer_, false, "v3.7.0");
  Answer none = call("check", Json::object());
  ASSERT_TRUE(none.ok) << none.value;
  EXPECT_TRUE(none.value.is_null());
  Answer downgrade = call("check", Json{{"allowDowngrades", true}, {"target", "linux-x86_64"}});
  ASSERT_TRUE(downgrade.ok) << downgrade.value;
  // allowDowngrades makes no difference here, because the manifest version equals the running one
  // and is not lower.
  EXPECT_TRUE(downgrade.value.is_null());  // 3.7.0 is the running version itself
}

TEST_F(UpdaterPluginTest, DownloadAndInstallHandsOverAVerifiedInstallerWithoutAnswering) {
  // With the two prefix bytes, 200000 filler bytes and the 16-byte tail, the installer is 200018
  // bytes. That is the contentLength expected in the Started event.
  const std::string installer = "MZ" + std::string(200000, '\x90') + "signed installer";
  for (bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy signature" : "digest signature");
    // Rebuilds the app for each signature kind. The first round therefore builds it twice, once by
    // the framework and once here.
    SetUp();
    publish(installer, *signer_, legacy);
    Answer checked = call("check", Json::object());
    ASSERT_TRUE(checked.ok) << checked.value;
    // Taken before the invoke, so the end of the host is seen however early it happens.
    auto ended = ended_.get_future();
    auto answer = invoke("download_and_install", Json{{"rid", checked.value["rid"]}, {"onEvent", "__CHANNEL__:7"}});
    // The test waits for the end rather than for the answer, because a hand-over never answers.
    ASSERT_EQ(ended.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_FALSE(last_responder_->answered()) << "answered after the hand-over";

    ASSERT_TRUE(launched_);
    EXPECT_EQ(launched_installer_, "hidden");  // the windows were hidden before the launch
    // The name is built from the product name and the manifest version.
    EXPECT_EQ(fs::path(launched_->installer).filename(), "Korvi Log-3.8.0-installer.exe");
    EXPECT_EQ(launched_->arguments, (std::vector<std::string>{"/P", "/R", "/UPDATE", "/ARGS"}));
    std::ifstream in(launched_->installer, std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), installer);
    // An empty get means the pending update's handle was released before the launch hook ran.
    EXPECT_FALSE(app_->resources("main").get<Resource>(checked.value["rid"].get<std::uint32_t>()))
        << "resources released before the launch";

    auto messages = webview_->channel_messages(7);
    // At least three messages means Started, then at least one message before Finished.
    ASSERT_GE(messages.size(), 3u);
    EXPECT_EQ(messages.front(),
              (Json{{"event", "Started"}, {"data", {{"contentLength", installer.size()}}}}));
    EXPECT_EQ(messages.back(), (Json{{"event", "Finished"}}));
  }
}

TEST_F(UpdaterPluginTest, DownloadThenInstallUsesTheVerifiedBytesOnce) {
  // Published before SetUp. This works because the server is shared and SetUp only rebuilds the
  // app.
  publish(std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + "msi package", *signer_);
  SetUp();
  // An absolute SYSTEMROOT under tmp_, so the program chosen for this installer resolves inside
  // the test's own folder.
  env_["SYSTEMROOT"] = tmp_.path() + "/Windows";
  Answer checked = call("check", Json::object());
  ASSERT_TRUE(checked.ok) << checked.value;
  Answer bytes = call("download", Json{{"rid", checked.value["rid"]}, {"onEvent", "__CHANNEL__:3"}});
  ASSERT_TRUE(bytes.ok) << bytes.value;
  // download keeps the verified bytes in memory. Only install writes them out.
  EXPECT_EQ(written_files(), std::vector<std::string>{}) << "nothing is written before the install";

  // The update handle passed as bytesRid must be refused. Otherwise install could use bytes that
  // download never produced.
  Answer wrong = call("install", Json{{"updateRid", checked.value["rid"]}, {"bytesRid", checked.value["rid"]}});
  EXPECT_FALSE(wrong.ok);
  auto ended = ended_.get_future();
  auto answer = invoke("install", Json{{"updateRid", checked.value["rid"]}, {"bytesRid", bytes.value}});
  ASSERT_EQ(ended.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  ASSERT_TRUE(launched_);
  // The program path is SYSTEMROOT followed by /System32/msiexec.exe.
  EXPECT_EQ(launched_->program, tmp_.path() + "/Windows/System32/msiexec.exe");
  EXPECT_EQ(fs::path(launched_->installer).filename(), "Korvi Log-3.8.0-installer.msi");
}

TEST_F(UpdaterPluginTest, ConcurrentInstallsOfOneDownloadHandOverOnce) {
  publish("MZ installer downloaded once", *signer_);
  // Each round is a fresh download raced by many installs at once. (The window in which two
  // installs could both see the bytes is narrow: the rounds widen the net.)
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    SetUp();
    Answer checked = call("check", Json::object());
    ASSERT_TRUE(checked.ok) << checked.value;
    Answer bytes = call("download", Json{{"rid", checked.value["rid"]}, {"onEvent", "__CHANNEL__:2"}});
    ASSERT_TRUE(bytes.ok) << bytes.value;

    // Every install in a round names the same pair of handles, so all of them race for one set of
    // bytes.
    constexpr int kInstalls = 32;
    std::vector<std::future<Answer>> answers;
    for (int i = 0; i < kInstalls; ++i) {
      answers.push_back(invoke("install", Json{{"updateRid", checked.value["rid"]}, {"bytesRid", bytes.value}}));
    }
    // Every other call answers as for a handle that is gone: the bytes were taken, or the
    // hand-over released the pending update first.
    const std::set<std::string> gone{"resource id " + bytes.value.dump() + " is invalid",
                                     "resource id " + checked.value["rid"].dump() + " is invalid"};
    int refused = 0, unanswered = 0;
    for (auto& f : answers) {
      ASSERT_EQ(f.wait_for(std::chrono::seconds(60)), std::future_status::ready);
      try {
        Answer a = f.get();
        EXPECT_FALSE(a.ok);
        // get<std::string> throws if a refusal carried something other than text, and that would
        // fail the test.
        EXPECT_TRUE(gone.count(a.value.get<std::string>())) << a.value;
        ++refused;
      } catch (const std::future_error&) {
        ++unanswered;  // the one that handed over: its request ended without an answer
      }
    }
    // Out of 32 installs, exactly one hands over and 31 are refused, with one launch and one end.
    EXPECT_EQ(refused, kInstalls - 1);
    EXPECT_EQ(unanswered, 1);
    EXPECT_EQ(launches_, 1);
    EXPECT_EQ(ends_, 1);
  }
}

// A real program started through the system's launcher: an msiexec stand-in that writes its
// arguments beside itself.
std::string make_msiexec(const std::string& program) {
  // Creates the whole folder path first, so a nested name such as Windows/System32/msiexec.exe can
  // be written.
  fs::create_directories(fs::path(program).parent_path());
  // The script writes each argument on its own line to a .tmp file and then renames it, so a
  // reader never sees a half-written .args file.
  std::ofstream(program) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args.tmp\" && mv \"$0.args.tmp\" \"$0.args\"\n";
  // owner_all gives the owner read, write and execute, so the script can be run.
  fs::permissions(program, fs::perms::owner_all);
  return program;
}

// The update folders left in the temporary folder.
std::vector<std::string> update_folders(const std::string& tmp) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(tmp)) {
    // Only direct entries of tmp are checked, by the "-updater-" part of their names.
    if (e.path().filename().string().find("-updater-") != std::string::npos) out.push_back(e.path().filename());
  }
  return out;
}

// Runs from a current folder of its own while it lives.
class CurrentFolder {
 public:
  // Switches the current folder for this object's lifetime. The destructor restores the saved
  // folder even when an assertion returns early.
  explicit CurrentFolder(const std::string& path) : saved_(fs::current_path()) { fs::current_path(path); }
  ~CurrentFolder() { fs::current_path(saved_); }

 private:
  fs::path saved_;
};

TEST_F(UpdaterPluginTest, AnInstallerTheSystemRefusesIsAnsweredAndTheHostGoesOn) {
  const std::string msi = std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + "msi package";
  const std::string no_msiexec =
      "the installer could not be started: SYSTEMROOT names no absolute folder that holds msiexec.exe";
  // The host runs from a folder that holds programs under the names a bare or relative
  // SYSTEMROOT would lead to (a page can save such a file into Downloads): none may run.
  TempDir here;
  // One script sits at the bare name and one at the path a relative SYSTEMROOT of "Windows" would
  // give. The final check proves that neither ran.
  const std::vector<std::string> planted = {make_msiexec(here.file("msiexec.exe")),
                                            make_msiexec(here.file("Windows/System32/msiexec.exe"))};
  // From here on a relative path resolves inside the planted folder.
  CurrentFolder in_here(here.path());
  struct Case {
    const char* what;
    std::string installer;
    std::optional<std::string> system_root;
    bool two_steps;  // download, then install; else download_and_install
    std::string error;
    int launches;  // the launcher is asked only for a program named by an absolute path
  } cases[] = {
      {"no SYSTEMROOT", msi, std::nullopt, false, no_msiexec, 0},
      {"no SYSTEMROOT, installed from a download", msi, std::nullopt, true, no_msiexec, 0},
      {"an empty SYSTEMROOT", msi, "", false, no_msiexec, 0},
      {"a relative SYSTEMROOT", msi, "Windows", false, no_msiexec, 0},
      // An NSIS installer is a Windows program, which this system cannot run.
      {"a Windows program", "MZ\x90 nsis installer", std::nullopt, false,
       "the installer could not be started: Exec format error", 1},
      {"a Windows program from an archive", korvi::testing::zip_archive({{"setup.exe", "MZ\x90 zipped"}}), std::nullopt,
       false, "the installer could not be started: Exec format error", 1},
      {"a package from an archive", korvi::testing::zip_archive({{"notes.txt", "new"}, {"k.msi", msi}}), std::nullopt,
       true, no_msiexec, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh view before SetUp, so the one-hide check counts only this case.
    webview_ = std::make_shared<RecordingWebview>();
    SetUp();
    if (c.system_root) env_["SYSTEMROOT"] = *c.system_root;
    // The real launcher, so the system's refusal to start a program reaches the page as the error
    // text.
    system_launch_ = updater::system_launcher();
    publish(c.installer, *signer_);
    Answer checked = call("check", Json::object());
    ASSERT_TRUE(checked.ok) << checked.value;
    std::future<Answer> refused;
    if (c.two_steps) {
      Answer bytes = call("download", Json{{"rid", checked.value["rid"]}, {"onEvent", "__CHANNEL__:4"}});
      ASSERT_TRUE(bytes.ok) << bytes.value;
      refused = invoke("install", Json{{"updateRid", checked.value["rid"]}, {"bytesRid", bytes.value}});
    } else {
      refused = invoke("download_and_install", Json{{"rid", checked.value["rid"]}, {"onEvent", "__CHANNEL__:4"}});
    }
    // If a case wrongly handed over, this returns quickly instead of waiting out a full bound.
    const Answer a = answer_unless_handed_over(refused);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.value, c.error);
    EXPECT_EQ(launches_, c.launches);
    // The hand-over hid the window, and the refusal brought it back.
    EXPECT_EQ(webview_->hides(), 1);
    EXPECT_TRUE(webview_->is_visible()) << "the window stayed hidden";
    EXPECT_EQ(ends_, 0) << "the host ended although nothing was started";
    EXPECT_EQ(update_folders(tmp_.path()), std::vector<std::string>{}) << "the refused installer was left behind";
    // Cleared so that the next case starts with no SYSTEMROOT unless it sets one.
    env_.erase("SYSTEMROOT");
  }
  for (const auto& program : planted) EXPECT_FALSE(fs::exists(program + ".args")) << program << " ran";
}

TEST_F(UpdaterPluginTest, AnInstallerTheSystemStartsEndsTheHostWithoutAnAnswer) {
  env_["SYSTEMROOT"] = tmp_.path() + "/Windows";
  // Planted under the absolute SYSTEMROOT, so a successful launch really runs the script.
  const std::string msiexec = make_msiexec(env_["SYSTEMROOT"] + "/System32/msiexec.exe");
  system_launch_ = updater::system_launcher();
  publish(std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + "msi package", *signer_);
  Answer checked = call("check", Json::object());
  ASSERT_TRUE(checked.ok) << checked.value;
  auto ended = ended_.get_future();
  auto answer = invoke("download_and_install", Json{{"rid", checked.value["rid"]}, {"onEvent", "__CHANNEL__:5"}});
  ASSERT_EQ(ended.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_FALSE(last_responder_->answered());
  // The window stays hidden, since the host ends instead of going on.
  EXPECT_FALSE(webview_->is_visible());
  // The program really ran, with the package on its command line.
  std::string args;
  // Waits up to 500 × 10 ms = 5 s for the script's rename to make the .args file appear.
  for (int i = 0; i < 500 && !fs::exists(msiexec + ".args"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::ifstream in(msiexec + ".args");
  std::getline(in, args);
  EXPECT_EQ(args, "/i");
  std::getline(in, args);
  // The second argument must be the installer path, quoted as quote_argument quotes it.
  EXPECT_EQ(args, updater::quote_argument(launched_->installer));
  // A started installer runs from its folder: the package is still there for it.
  std::ifstream package(launched_->installer, std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(package)), {}),
            std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + "msi package");
}

TEST_F(UpdaterPluginTest, AnEndOfTheHostDuringTheHandOverEndsItOneWay) {
  // The main thread takes an ending signal at one step of the hand-over. What the host has done
  // by the time the end goes on (to the exit event and the signal's own end) decides the road:
  // the installer's folder gone and nothing started, or the installer started and the process
  // ended by the hand-over.
  struct Case {
    const char* what;
    HandOverStep step;
    bool handed_over;
  } cases[] = {
      {"the installer was written", HandOverStep::Prepared, false},
      {"the windows were hidden", HandOverStep::Hidden, false},
      {"the installer was started", HandOverStep::Launched, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    publish("MZ installer raced by a signal", *signer_);
    Answer checked = call("check", Json::object());
    ASSERT_TRUE(checked.ok) << checked.value;
    std::thread main_thread;
    std::atomic<bool> end_went_on{false};
    int ends_before_the_end_went_on = -1;
    std::vector<std::string> folders_when_the_end_went_on;
    // Fires only at the case's step. A thread then plays the main thread taking SIGTERM while the
    // hand-over is in progress.
    reached_ = [&](HandOverStep step) {
      if (step != c.step) return false;
      main_thread = std::thread([&] {
        app_->exit_on_signal(SIGTERM);
        // Recorded right after exit_on_signal returns. It shows whether the hand-over had already
        // ended the process, and whether any update folder was still left.
        ends_before_the_end_went_on = ends_;
        folders_when_the_end_went_on = update_folders(tmp_.path());
        end_went_on = true;
      });
      return true;
    };
    auto answer = invoke("download_and_install", Json{{"rid", checked.value["rid"]}, {"onEvent", "__CHANNEL__:6"}});
    const Answer a = answer_unless_handed_over(answer);
    // Joinable only if the hook ran, so an unreached step fails here with the answer's text.
    ASSERT_TRUE(main_thread.joinable()) << "the step was never reached: " << a.value;
    // Joined before the captured results are read, because the thread writes them by reference.
    main_thread.join();
    ASSERT_TRUE(end_went_on);
    EXPECT_FALSE(a.ok);
    if (c.handed_over) {
      EXPECT_EQ(launches_, 1);
      EXPECT_EQ(ends_before_the_end_went_on, 1) << "the exit went on before the hand-over ended the process";
      ASSERT_TRUE(launched_);
      EXPECT_TRUE(fs::exists(launched_->installer)) << "the started installer lost its folder";
    } else {
      EXPECT_EQ(a.value, "the update was not installed: the host is ending");
      EXPECT_EQ(launches_, 0);
      EXPECT_EQ(ends_, 0);
      EXPECT_EQ(folders_when_the_end_went_on, std::vector<std::string>{}) << "the installer outlived the host";
    }
    // Cleared so that the next case's SetUp and hand-over do not fire the previous case's hook.
    reached_ = nullptr;
  }
}

TEST_F(UpdaterPluginTest, RefusesEveryInstallerThatDoesNotVerifyBeforeWritingAByte) {
  const std::string installer = "MZ real installer";
  struct Case {
    const char* what;
    std::function<void()> publish;
    std::string error;
  } cases[] = {
      {"signed with another key", [&] { publish(installer, *other_); },
       "The signature was created with a different key than the one provided"},
      {"signature over other bytes",
       [&] {
         publish(installer, *signer_);
         // The file served is overwritten after signing, so the signature covers bytes other than
         // those downloaded.
         server_->write_file("installer.bin", installer + "tampered");
       },
       "The signature verification failed"},
      {"signature that is not Base64",
       [&] {
         publish(installer, *signer_);
         // Only the signature field is replaced. The rest of the manifest keeps the url and
         // version.
         Json m = Json::parse(server_->dir().read("manifest.json"));
         m["platforms"]["linux-x86_64"]["signature"] = "%%%";
         server_->write_file("manifest.json", m.dump());
       },
       "failed to decode base64 signature `%%%`"},
      {"signed bytes of an unknown kind", [&] { publish("#!/bin/sh\necho hi\n", *signer_); },
       "invalid updater binary format"},
  };
  for (const auto& c : cases) {
    c.publish();
    Answer checked = call("check", Json::object());
    ASSERT_TRUE(checked.ok) << c.what << ": " << checked.value;
    Answer a = call("download_and_install", Json{{"rid", checked.value["rid"]}, {"onEvent", "__CHANNEL__:1"}});
    EXPECT_FALSE(a.ok) << c.what;
    // rfind at position 0 is a prefix match, so any detail the plugin appends after the expected
    // text is allowed.
    EXPECT_EQ(a.value.get<std::string>().rfind(c.error, 0), 0u) << c.what << " -> " << a.value;
    // The check depends on tmp_ and on how TMPDIR was set in SetUp.
    EXPECT_EQ(written_files(), std::vector<std::string>{}) << c.what;
    EXPECT_FALSE(launched_) << c.what;
    EXPECT_TRUE(webview_->is_visible()) << c.what;
  }
}

TEST_F(UpdaterPluginTest, AnswersBadCallsWithTheirText) {
  struct Case {
    const char* command;
    Json args;
    std::string error;
  } cases[] = {
      {"download_and_install", Json::object(),
       "invalid args `rid` for command `download_and_install`: command download_and_install missing required key rid"},
      {"download_and_install", Json{{"rid", 999}, {"onEvent", "__CHANNEL__:1"}}, "resource id 999 is invalid"},
      {"download", Json{{"rid", 1}}, "invalid args `onEvent` for command `download`: command download missing "
                                     "required key onEvent"},
      {"check", Json{{"timeout", "soon"}}, "invalid args `timeout` for command `check`: invalid type: string "
                                           "\"soon\", expected u64"},
      {"install", Json{{"updateRid", 5}, {"bytesRid", 6}}, "resource id 5 is invalid"},
  };
  for (const auto& c : cases) {
    Answer a = call(c.command, c.args);
    EXPECT_FALSE(a.ok) << c.command;
    EXPECT_EQ(a.value, c.error) << c.command;
  }
  InvokeRequest request;
  request.responder = std::make_shared<Responder>([](InvokeResponse) {});
  // An unknown command is refused by invoke's return value. The responder is set but is not
  // expected to receive an answer.
  EXPECT_FALSE(app_->plugin("updater")->invoke(*app_, "uninstall", request));
}

}  // namespace
}  // namespace korvi
