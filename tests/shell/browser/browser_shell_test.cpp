// The browser shell's page bridge, spoken to with plain sockets as a browser
// would: the launch exchange, every refusal, the envelopes and the events.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/embedded.h"
#include "shell/browser/browser_shell.h"
#include "support/loopback.h"

#ifdef _WIN32
#include <psapi.h>
#else
#include <unistd.h>

#include <fstream>
#endif

namespace velistra::shell::browser {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;

// The shell puts its own script right behind the opening head tag, and a later test looks for it
// between that and the title, so the page needs both.
constexpr std::string_view kIndex = "<!doctype html><html><head><title>t</title></head><body>page</body></html>";
// The entry only points at the literal's bytes, which live as long as the program, so a shell may
// keep the span.
const EmbeddedFile kPages[] = {
    {"/index.html", {reinterpret_cast<const std::uint8_t*>(kIndex.data()), kIndex.size()}},
};

// The desktop as the shell sees it: the launch addresses it was handed.
class FakeHost final : public BrowserHost {
 public:
  // Records the request instead of starting a browser, and wakes whoever waits in wait_for. The
  // launch address in the request is the test's only way to the session cookie.
  Status open_app_window(const AppWindowRequest& request) override {
    std::lock_guard lock(mutex);
    opened.push_back(request);
    changed.notify_all();
    return {};
  }
  Status raise_window(std::string_view, std::string_view) override { return {}; }
  Status set_always_on_top(std::string_view, std::string_view, bool) override { return {}; }
  Status open_external(std::string_view url) override {
    std::lock_guard lock(mutex);
    external.emplace_back(url);
    return {};
  }
  std::optional<std::filesystem::path> save_file_dialog(const FileFilter&, std::string_view) override {
    return std::nullopt;
  }
  std::optional<std::filesystem::path> open_file_dialog(const FileFilter&) override { return std::nullopt; }
  // Keeps the callback without calling it, so the test decides when and how the user answers. The
  // three texts are joined into one line to be compared at once.
  void ask(std::string_view label, std::string_view title, std::string_view question,
           std::function<void(std::optional<bool>)> answer) override {
    std::lock_guard lock(mutex);
    asked.push_back(fmt::format("{} | {} | {}", label, title, question));
    answers.push_back(std::move(answer));
    changed.notify_all();
  }

  // The answer to the next question, once it has been asked.
  std::function<void(std::optional<bool>)> question(std::size_t count) {
    // Counts from 1 over the whole life of the host: question(2) waits for two questions and
    // returns the second callback. The callback is a copy, so the test calls it without holding
    // the mutex. Null after 10 seconds.
    std::unique_lock lock(mutex);
    if (!changed.wait_for(lock, 10s, [&] { return answers.size() >= count; })) return nullptr;
    return answers[count - 1];
  }

  std::optional<AppWindowRequest> wait_for(std::string_view label) {
    std::unique_lock lock(mutex);
    std::optional<AppWindowRequest> found;
    // The predicate does the search itself and leaves the match in found, the latest one if a
    // label was opened twice. After a timeout found is still empty, so the caller's ASSERT reports
    // it.
    changed.wait_for(lock, 10s, [&] {
      for (const auto& r : opened)
        if (r.label == label) found = r;
      return found.has_value();
    });
    return found;
  }

  // Guards the four lists below, which the shell fills while the test reads them. It is public
  // because some tests lock it to look at a list directly.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<AppWindowRequest> opened;
  std::vector<std::string> external;
  std::vector<std::string> asked;
  std::vector<std::function<void(std::optional<bool>)>> answers;
};

struct Answer {
  int status = 0;  // 0: the connection ended without an answer
  std::string head;
  std::string body;
  // With exceptions turned off, a body that is not JSON gives a discarded value, which compares
  // unequal to the expected one instead of throwing out of the test.
  Json json() const { return Json::parse(body, nullptr, false); }
  // The name must be given in lower case and may be just a beginning: access-control- finds any
  // CORS header. The line break put before it keeps a match from starting in the middle of a line.
  bool has_header(std::string_view name) const {
    std::string lower = head;
    for (auto& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return lower.find(std::string("\r\n") + std::string(name)) != std::string::npos;
  }
};

// Declared ahead because talk is built on it. The default pause stands only here, as a default
// argument may not be repeated at the definition.
Answer exchange_on(loopback::socket_t fd, const std::string& bytes, std::chrono::milliseconds pause_after = 0ms);

// Sends `bytes` on a connection of its own and reads one answer.
Answer talk(std::uint16_t port, const std::string& bytes, std::chrono::milliseconds pause_after = 0ms) {
  // Without a connection the answer keeps status 0, the same as when the server closes without a
  // word.
  const loopback::socket_t fd = loopback::connect_to(port);
  if (!loopback::valid(fd)) return {};
  Answer out = exchange_on(fd, bytes, pause_after);
  loopback::close_socket(fd);
  return out;
}

// Sends `bytes` on an open connection and reads one answer; the connection stays.
Answer exchange_on(loopback::socket_t fd, const std::string& bytes, std::chrono::milliseconds pause_after) {
  Answer out;
#ifdef _WIN32
  // Limits each wait for bytes to 15 seconds, well above the 1.5 seconds a request for events may
  // be held, so a server that hangs fails the test instead of blocking it.
  const DWORD wait_ms = 15000;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&wait_ms), sizeof wait_ms);
#else
  timeval wait{15, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
#endif
#ifdef MSG_NOSIGNAL
  const int flags = MSG_NOSIGNAL;  // a server that has answered and closed ends the sending, not the test
#else
  const int flags = 0;
#endif
  // send may take only part of the bytes, so the loop goes on from what was taken. A failed send
  // ends the sending but not the exchange: a server that refuses a large body may answer before it
  // has read it all, and that answer is still read below.
  for (std::size_t sent = 0; sent < bytes.size();) {
    const auto n =
        ::send(fd, bytes.data() + sent, static_cast<int>(std::min<std::size_t>(bytes.size() - sent, 65536)), flags);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  // Keeps the connection open and silent, so that the server's deadline passes while it waits for
  // the rest.
  if (pause_after > 0ms) std::this_thread::sleep_for(pause_after);
  std::string got;
  char buf[65536];
  // On a kept connection the end of the answer cannot be told from a close, so it is worked out.
  // Until the head is complete there is no bound. Then it is the head, four bytes of line ends and
  // the announced length: a blank line found at 100 and a length of 20 give 124.
  std::size_t need = std::string::npos;
  while (got.size() < need) {
    const auto n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
    const auto end = got.find("\r\n\r\n");
    if (end != std::string::npos && need == std::string::npos) {
      // Keeps the line end of the last header line but not the blank line. That is why the body
      // starts two bytes after the head further down.
      out.head = got.substr(0, end + 2);
      std::size_t length = 0;
      std::string lower = out.head;
      for (auto& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      // A head without a length counts as having no body, so reading stops at the blank line.
      if (auto at = lower.find("content-length:"); at != std::string::npos)
        length = std::strtoul(lower.c_str() + at + 15, nullptr, 10);
      need = end + 4 + length;
    }
  }
  // The status digits start at offset 9, right after the protocol version and its space. A head
  // that is too short or of another protocol leaves status 0.
  if (out.head.size() > 12 && out.head.starts_with("HTTP/1.1 ")) {
    out.status = std::atoi(out.head.c_str() + 9);
    out.body = got.substr(out.head.size() + 2);
  }
  return out;
}

// What a page sends; each test case takes one part away or spoils it.
struct Call {
  std::string method = "POST";
  std::string path = "/__velistra/message";
  // Three states each: unset means the fixture's correct value, an empty string leaves the header
  // line out, and any other text is sent as it stands. A default Call is therefore a request that
  // must pass.
  std::optional<std::string> host, origin, cookie, page;
  std::string body = R"({"kind":"invoke","cmd":"ping","args":{}})";
  std::string extra;  // more header lines
};

// Runs a real shell on a thread of its own, with a fake desktop behind it and an echoing handler
// for the page's calls. The usual order in a test is start, which yields the launch address and
// the port, then sign_in_main, which trades the code for cookie_, then message or poll, which send
// that cookie together with page_. A test may stop and start again with other options, but must
// sign in again, as the address is new.
class BrowserShellTest : public ::testing::Test {
 protected:
  void SetUp() override { start({}); }
  void TearDown() override { stop(); }

  void start(PeerLookup lookup, std::optional<std::filesystem::path> page_state = std::nullopt) {
    BrowserShellOptions options;
    options.page_state = std::move(page_state);
    options.pages = kPages;
    auto fake = std::make_unique<FakeHost>();
    // The options take the ownership, so the raw pointer is kept first. It is good only until
    // stop() destroys the shell.
    host_ = fake.get();
    options.host = std::move(fake);
    options.peer_lookup = std::move(lookup);
    // Short enough for the slow-request test, whose pauses of 900 ms are more than twice this.
    options.head_deadline = 400ms;
    options.body_deadline = 400ms;
    // How long a request for events is held when there are none. One test relies on an empty
    // answer taking at least a second.
    options.poll_wait = 1500ms;
    options.page_gone_grace = 200ms;
    options.program_operations = program_operations_;
    auto opened = BrowserShell::open(std::move(options));
    ASSERT_TRUE(opened) << opened.error().message;
    shell_ = std::move(*opened);
    // The command fail is rejected with its why argument, and every other command is answered with
    // its own arguments and the calling window's label. Each call is recorded before it is
    // answered, so calls() is up to date once the page has its answer.
    shell_->set_invoke_handler([this](IpcCall call, std::shared_ptr<Responder> reply) {
      {
        std::lock_guard lock(mutex_);
        calls_.push_back(call);
      }
      if (call.command == "fail")
        reply->reject("it failed: " + call.args.value("why", std::string()));
      else
        reply->resolve(Json{{"echo", call.args}, {"window", call.window_label}}.dump());
      return true;
    });
    WindowConfig main;
    main.label = "main";
    main.title = "velistra";
    main.url = "/";
    // Tells emit_all when the loop has taken what it emitted.
    counting_ = true;
    // Notes each event as one line of text and wakes emit_all, which waits for the last line it
    // sent.
    shell_->set_event_observer([this](std::string_view event, const nlohmann::ordered_json& payload) {
      std::lock_guard lock(seen_mutex_);
      last_seen_ = std::string(event) + " " + payload.dump();
      seen_changed_.notify_all();
      return false;
    });
    // run blocks until exit, so it needs its own thread. Waiting for the main window afterwards
    // shows that the loop is running and has handed out the address, and only then are the address
    // and the port read.
    loop_ = std::thread([this, main] { (void)shell_->run({main}, nullptr); });
    auto request = host_->wait_for("main");
    ASSERT_TRUE(request);
    launch_url_ = request->url;
    port_ = shell_->port();
  }

  void stop() {
    // Makes a second call harmless: tests that stop the shell themselves are followed by TearDown,
    // which stops again.
    if (!shell_) return;
    // The order matters: exit ends run, join waits until the thread has left the shell, and only
    // then may the shell be destroyed.
    shell_->exit(0);
    if (loop_.joinable()) loop_.join();
    shell_.reset();
  }

  std::string origin() const { return fmt::format("http://127.0.0.1:{}", port_); }
  std::string host_field() const { return fmt::format("127.0.0.1:{}", port_); }

  // Cuts the origin off the address and leaves the path and query for the request line. The
  // address must start with this shell's own origin.
  std::string launch_target(const std::string& url) const { return url.substr(origin().size()); }

  Answer get(const std::string& target, std::optional<std::string> cookie = std::nullopt) {
    std::string req = fmt::format("GET {} HTTP/1.1\r\nHost: {}\r\nConnection: close\r\n", target, host_field());
    if (cookie) req += "Cookie: " + *cookie + "\r\n";
    return talk(port_, req + "\r\n");
  }

  // Exchanges the launch code for the session cookie ("name=value").
  std::string sign_in(const std::string& url) {
    const Answer a = get(launch_target(url));
    const auto at = a.head.find("Set-Cookie: ");
    // Anything but a 200 with a cookie gives an empty string, which the callers test for.
    if (a.status != 200 || at == std::string::npos) return {};
    // Skips the 12 characters of the header's name and cuts at the first semicolon, so the
    // attributes such as HttpOnly stay out of what is sent back.
    const auto start = at + 12;
    return a.head.substr(start, a.head.find(';', start) - start);
  }

  std::string request_text(const Call& call) const {
    std::string req = fmt::format("{} {} HTTP/1.1\r\n", call.method, call.path);
    req += "Host: " + call.host.value_or(host_field()) + "\r\n";
    // An unset optional differs from one that holds an empty string, so it passes this test and
    // value_or fills in the correct value. Only the empty string leaves the line out.
    if (call.origin != std::optional<std::string>("")) req += "Origin: " + call.origin.value_or(origin()) + "\r\n";
    if (call.cookie != std::optional<std::string>("")) req += "Cookie: " + call.cookie.value_or(cookie_) + "\r\n";
    if (call.page != std::optional<std::string>("")) req += "X-Velistra-Page: " + call.page.value_or(page_) + "\r\n";
    req += "Content-Type: application/json\r\nConnection: close\r\n" + call.extra;
    // The length is taken from the real body, so cutting the finished text short gives a request
    // whose body never arrives in full.
    req += fmt::format("Content-Length: {}\r\n\r\n", call.body.size()) + call.body;
    return req;
  }

  Answer send(const Call& call) { return talk(port_, request_text(call)); }

  Answer message(const Json& body, const std::string& page = {}) {
    Call call;
    call.body = body.dump();
    if (!page.empty()) call.page = page;
    return send(call);
  }
  Answer poll(const std::string& page = {}) {
    Call call;
    call.path = "/__velistra/events";
    call.body = "{}";
    if (!page.empty()) call.page = page;
    return send(call);
  }
  // The events of one answered request for events.
  static Json batch(const Answer& a) {
    const Json j = a.json();
    // Keeps two outcomes apart: an answer that carries no batch gives null, while an answered
    // request without events gives an empty array. The batch is JSON text inside the JSON answer
    // and so is parsed a second time.
    if (!j.is_object() || !j.value("ok", false) || !j["value"].contains("batch")) return Json();
    return Json::parse(j["value"]["batch"].get<std::string>());
  }

  void sign_in_main() {
    cookie_ = sign_in(launch_url_);
    // ASSERT leaves only this helper, not the test that called it; the test goes on with an empty
    // cookie and its requests are refused.
    ASSERT_FALSE(cookie_.empty());
  }

  std::size_t calls() {
    std::lock_guard lock(mutex_);
    return calls_.size();
  }

  FakeHost* host_ = nullptr;
  std::unique_ptr<BrowserShell> shell_;
  std::thread loop_;
  std::string launch_url_;
  std::uint16_t port_ = 0;
  std::string cookie_;
  // The window's label, a space and 32 hex digits that tell one loaded page from the next. Another
  // number under the same label plays a reload.
  std::string page_ = "main 00112233445566778899aabbccddeeff";
  // Guards calls_, which the handler fills on the shell's side while the test counts it. The
  // fixture for program operations uses it for its release flag too.
  std::mutex mutex_;
  std::vector<IpcCall> calls_;
  std::mutex seen_mutex_;
  std::condition_variable seen_changed_;
  std::string last_seen_;  // the last event the loop took, as "event payload"
  bool counting_ = true;   // false once a test has an observer of its own
  // start copies this into the options, so it has to be filled before the shell starts; later
  // changes have no effect on it.
  std::map<std::string, BrowserShellOptions::ProgramOperation, std::less<>> program_operations_;
};

TEST_F(BrowserShellTest, TheLaunchCodeIsExchangedOnceForAStrictSessionCookie) {
  EXPECT_TRUE(launch_url_.starts_with(origin() + "/__velistra/launch/main?code="));
  const Answer first = get(launch_target(launch_url_));
  ASSERT_EQ(first.status, 200);
  const auto cookie_line = first.head.substr(first.head.find("Set-Cookie: "));
  const std::string line = cookie_line.substr(0, cookie_line.find("\r\n"));
  EXPECT_NE(line.find("; HttpOnly"), std::string::npos) << line;
  EXPECT_NE(line.find("; SameSite=Strict"), std::string::npos) << line;
  EXPECT_NE(line.find("; Path=/"), std::string::npos) << line;
  // The page it leads to carries neither secret in its address.
  const std::string code = launch_url_.substr(launch_url_.find("code=") + 5);
  // Leaves name=value. Only the value is looked for in the body further down, since the name is no
  // secret.
  const std::string session = line.substr(12, line.find(';') - 12);
  EXPECT_EQ(first.body.find(code), std::string::npos);
  EXPECT_EQ(first.body.find(session.substr(session.find('=') + 1)), std::string::npos);
  EXPECT_NE(first.body.find("url=/?window=main"), std::string::npos) << first.body;

  // The same address a second time: the code was used up by the first request, so a copy of the
  // address found later is worth nothing.
  const Answer again = get(launch_target(launch_url_));
  EXPECT_EQ(again.status, 403);
  EXPECT_FALSE(again.has_header("set-cookie"));
  // Nor does a guess, or no code at all, get a cookie.
  EXPECT_EQ(get("/__velistra/launch/main?code=" + std::string(64, '0')).status, 403);
  EXPECT_EQ(get("/__velistra/launch/main").status, 403);
}

TEST_F(BrowserShellTest, PagesNeedTheCookieAndCarryThePolicyAndTheSurface) {
  // Nobody has signed in yet, so even the plain page is refused.
  EXPECT_EQ(get("/").status, 403);
  sign_in_main();
  const Answer page = get("/", cookie_);
  ASSERT_EQ(page.status, 200);
  EXPECT_NE(page.head.find("Content-Security-Policy: default-src 'self'; script-src 'self'"), std::string::npos);
  // No other origin may frame it.
  EXPECT_NE(page.head.find("; frame-ancestors 'none'\r\n"), std::string::npos) << page.head;
  EXPECT_NE(page.head.find("X-Frame-Options: DENY\r\n"), std::string::npos) << page.head;
  // Ahead of every script of the page's own.
  EXPECT_NE(page.body.find("<head><script src=\"/velistra-surface.js\"></script><title>"), std::string::npos)
      << page.body;
  // The page's script is behind the cookie as well. Its text ends in the arguments the shell fills
  // in, which is why this test and the next look at the end of the body.
  const Answer surface = get("/velistra-surface.js", cookie_);
  EXPECT_EQ(surface.status, 200);
  EXPECT_NE(surface.body.find("__velistra"), std::string::npos);
  // Nothing serves the update facility here: the page offers no update.
  EXPECT_TRUE(surface.body.ends_with(", false);")) << surface.body.substr(surface.body.size() - 80);
  EXPECT_EQ(get("/missing.js", cookie_).status, 404);
}

// The browser keeps local storage per origin, and the port may differ from
// one start to the next: the shell keeps the page's storage and its port.
TEST_F(BrowserShellTest, ThePagesStorageAndThePortOutliveARestart) {
  // SetUp has started a shell without a state file; it has to go before one with the file can take
  // its place. port_ keeps its last value and serves to name the folder.
  stop();
  const auto dir = std::filesystem::temp_directory_path() / fmt::format("velistra-page-state-{}", port_);
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const auto state = dir / "browser-page.json";
  start({}, state);
  sign_in_main();
  const std::uint16_t first_port = port_;
  const std::string fresh = get("/velistra-surface.js", cookie_).body;
  // No page has stored anything so far, so null stands where the entries will be after the
  // restart.
  EXPECT_NE(fresh.find(", null, \""), std::string::npos) << fresh.substr(fresh.size() - 100);
  const Json prefs = {{"velistra.language", "ja"}, {"velistra.theme", "light"}, {"velistra.onboarded", "1"}};
  EXPECT_EQ(message({{"kind", "storage"}, {"args", {{"entries", prefs}}}}).json(),
            Json({{"ok", true}, {"value", nullptr}}));
  // What is not a page's storage is refused and changes nothing.
  for (const Json& bad : {Json{{"entries", {{"k", 1}}}}, Json{{"entries", "x"}}, Json::object(),
                          Json{{"entries", {{"big", std::string(300 * 1024, 'x')}}}}})
    EXPECT_EQ(message({{"kind", "storage"}, {"args", bad}}).json()["ok"], false) << bad.dump().substr(0, 80);
  stop();

  // The new shell shares nothing with the last one but the state file, so what it knows of the
  // port and the entries comes from there. The session does not carry over, hence the new sign-in.
  start({}, state);
  EXPECT_EQ(port_, first_port);
  sign_in_main();
  const std::string surface = get("/velistra-surface.js", cookie_).body;
  // Json keeps its keys sorted, so dump gives the same text whatever order the entries were
  // written in. It also shows that the refused messages above did not replace the stored entries.
  EXPECT_NE(surface.find(prefs.dump()), std::string::npos) << surface.substr(surface.size() - 200);
  // Its port taken, the next start takes another and still has the storage.
  const std::uint16_t kept = port_;
  stop();
  // (Beside the last start's connections in TIME_WAIT there, as ours binds.)
  const loopback::socket_t squatter = loopback::tcp_socket(loopback::kCloseOnExec);
  const int one = 1;
  ::setsockopt(squatter, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&one), sizeof one);
  const sockaddr_in at = loopback::address(kept);
  // Takes the remembered port while no shell runs. If this failed, the shell could get its old
  // port back and the test would prove nothing.
  ASSERT_EQ(::bind(squatter, reinterpret_cast<const sockaddr*>(&at), sizeof at), 0);
  ASSERT_EQ(::listen(squatter, 1), 0);
  start({}, state);
  // Closed only after the start, because the port has to be taken at the moment the shell chooses
  // one.
  loopback::close_socket(squatter);
  EXPECT_NE(port_, kept);
  sign_in_main();
  EXPECT_NE(get("/velistra-surface.js", cookie_).body.find(prefs.dump()), std::string::npos);
  stop();
  std::filesystem::remove_all(dir);
  start({});
}

TEST_F(BrowserShellTest, EveryBridgeRequestWithoutItsCredentialsIsRefused) {
  sign_in_main();
  struct Case {
    const char* what;
    Call call;
  };
  // Starts from a request that would pass and changes one thing, so a refusal can only come from
  // that one change.
  auto with = [](auto change) {
    Call c;
    change(c);
    return c;
  };
  // Keeps the right cookie name and replaces only the secret, so it is the value that is tested
  // and not a missing cookie.
  const std::string other_session = cookie_.substr(0, cookie_.find('=') + 1) + std::string(64, 'a');
  const std::vector<Case> cases = {
      {"no cookie", with([](Call& c) { c.cookie = ""; })},
      {"another cookie", with([&](Call& c) { c.cookie = other_session; })},
      {"no Origin", with([](Call& c) { c.origin = ""; })},
      {"a foreign Origin", with([](Call& c) { c.origin = "http://evil.example"; })},
      {"the origin by another name", with([&](Call& c) { c.origin = fmt::format("http://localhost:{}", port_); })},
      {"another Host", with([&](Call& c) { c.host = fmt::format("localhost:{}", port_); })},
      {"a rebound Host", with([](Call& c) { c.host = "evil.example"; })},
      {"no page field", with([](Call& c) { c.page = ""; })},
      {"a page field that is not one", with([](Call& c) { c.page = "main"; })},
      {"a simple request's method", with([](Call& c) { c.method = "GET"; })},
  };
  for (const auto& c : cases) {
    const Answer a = send(c.call);
    EXPECT_EQ(a.status, 403) << c.what;
    // A CORS header on a refusal could let a foreign page read the answer, so none may be there.
    EXPECT_FALSE(a.has_header("access-control-")) << c.what;
  }
  // The status alone would not show a call that ran and was refused afterwards; the empty record
  // does.
  EXPECT_EQ(calls(), 0u);
  // The same call with everything in place goes through, still without CORS.
  const Answer ok = send(Call{});
  EXPECT_EQ(ok.status, 200) << ok.head;
  EXPECT_FALSE(ok.has_header("access-control-"));
  EXPECT_EQ(calls(), 1u);
}

TEST_F(BrowserShellTest, AConnectionOfAnotherUserIsRefused) {
  sign_in_main();
  stop();
#ifdef _WIN32
  const os::PeerUser other = "S-1-5-21-1-2-3-1001";
#else
  const os::PeerUser other = os::current_user() + 1;
#endif
  // Atomic because the test changes it while the shell asks from its own side. The lookup reads it
  // anew for each question, so one running shell sees the user change.
  std::atomic<bool> foreign{true};
  start([&](std::uint32_t, std::uint16_t, std::uint16_t) -> std::optional<os::PeerUser> {
    return foreign ? other : os::current_user();
  });
  // The right code does not help a foreign user, and it is not used up either: the same address
  // still works for sign_in_main below.
  EXPECT_NE(get(launch_target(launch_url_)).status, 200);  // not even the launch
  foreign = false;
  sign_in_main();
  EXPECT_EQ(send(Call{}).status, 200);
  // The cookie is valid now and still does not carry the request, so the user is checked apart
  // from the session and again for each new connection.
  foreign = true;
  EXPECT_EQ(send(Call{}).status, 403);
  EXPECT_EQ(calls(), 1u);
}

// Cookies are shared by every port of 127.0.0.1: what other programs' pages
// set there comes along with each request, and must not make it fail or pass.
TEST_F(BrowserShellTest, ForeignCookiesNeitherBreakRequestsNorCount) {
  sign_in_main();
  EXPECT_EQ(cookie_.substr(0, cookie_.find('=')), fmt::format("velistra_session_{}", port_));
  const std::string secret = cookie_.substr(cookie_.find('=') + 1);
  std::string foreign;
  // Forty cookies of 1000 characters make 40 KB, far more than a page's own headers.
  for (int i = 0; i < 40; ++i) foreign += fmt::format("other_{}={}; ", i, std::string(1000, 'x'));
  struct Case {
    const char* what;
    std::string cookie;
    int status;
  };
  const std::vector<Case> cases = {
      {"40 KB of another port's cookies beside ours", foreign + cookie_, 200},
      {"ours in a Cookie field of its own", foreign, 200},
      {"another bridge's session of the same secret", fmt::format("velistra_session_{}={}", port_ + 1, secret), 403},
      {"the name without the port", "velistra_session=" + secret, 403},
  };
  for (const auto& c : cases) {
    Call call;
    call.cookie = c.cookie;
    // This case is picked by the start of its description; rewording that text would quietly drop
    // the second Cookie line and change what is tested.
    if (std::string_view(c.what).starts_with("ours in")) call.extra = "Cookie: " + cookie_ + "\r\n";
    EXPECT_EQ(send(call).status, c.status) << c.what;
  }
  // The head's own limits still hold beside them.
  Call wide;
  wide.cookie = foreign + cookie_;
  // One header other than Cookie that is as long as the whole allowed head, so the request is over
  // the limit whatever the cookies count for.
  wide.extra = "X-Filler: " + std::string(http_limits::kMaxHeadBytes, 'x') + "\r\n";
  EXPECT_EQ(send(wide).status, 431);
}

#ifndef _WIN32
// The peer check asks for the connection at hand only: thousands of other
// loopback sockets (another user's, held connections) do not slow a page
// call that comes on a connection of its own.
TEST_F(BrowserShellTest, ThePeerCheckDoesNotGrowWithOtherSockets) {
  sign_in_main();
  auto median_ms = [&] {
    std::vector<double> took;
    for (int i = 0; i < 41; ++i) {
      const auto sent = std::chrono::steady_clock::now();
      EXPECT_EQ(send(Call{}).status, 200);
      took.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - sent).count());
    }
    std::ranges::sort(took);
    // Of 41 sorted times the one at index 20 is the median, so a few slow requests on a busy
    // machine do not decide the result.
    return took[took.size() / 2];
  };
  const double alone = median_ms();
  std::uint16_t other_port = 0;
  const loopback::socket_t other = loopback::listener(128, other_port);
  ASSERT_TRUE(loopback::valid(other));
  std::vector<loopback::socket_t> held;
  for (int i = 0; i < 4000; ++i) {
    const loopback::socket_t client = loopback::connect_to(other_port);
    // Each connection is accepted before the next is made, so the listener's queue of 128 cannot
    // fill up. Both ends stay open, which makes 8000 sockets in this process.
    const loopback::socket_t server = ::accept(other, nullptr, nullptr);
    ASSERT_TRUE(loopback::valid(client) && loopback::valid(server)) << i;
    held.push_back(client);
    held.push_back(server);
  }
  const double crowded = median_ms();
  for (auto fd : held) loopback::close_socket(fd);
  loopback::close_socket(other);
  EXPECT_LT(crowded, 5.0);
  // Relative to the time measured before, with one millisecond added because a tiny base would
  // make the factor meaningless: 0.5 ms alone allows 2.5 ms here.
  EXPECT_LT(crowded, 3 * alone + 1.0) << "alone " << alone << " ms";
}
#endif

TEST_F(BrowserShellTest, OversizedAndSlowRequestsAreRefused) {
  sign_in_main();
  Call big;
  // One byte over the limit.
  big.body = std::string(http_limits::kMaxBodyBytes + 1, ' ');
  EXPECT_EQ(send(big).status, 413);
  Call wide;
  wide.extra = "X-Filler: " + std::string(http_limits::kMaxHeadBytes, 'x') + "\r\n";
  EXPECT_EQ(send(wide).status, 431);
  Call many;
  // As many extra lines as are allowed in all; with Host, Origin and the others the request
  // already has, the count goes over.
  for (std::size_t i = 0; i < http_limits::kMaxHeaderFields; ++i) many.extra += fmt::format("X-F{}: 1\r\n", i);
  EXPECT_EQ(send(many).status, 431);
  // Half a head, then nothing: the deadline answers.
  const std::string text = request_text(Call{});
  // Forty bytes end just behind the Host field's colon, so the head is incomplete. The pause of
  // 900 ms outlasts the 400 ms deadline, and the refusal is waiting when the reading starts.
  EXPECT_EQ(talk(port_, text.substr(0, 40), 900ms).status, 408);
  // A head in time whose body never comes.
  EXPECT_EQ(talk(port_, text.substr(0, text.size() - 5), 900ms).status, 408);
  EXPECT_EQ(calls(), 0u);
}

TEST_F(BrowserShellTest, EveryMessageIsAnsweredWithItsEnvelope) {
  sign_in_main();
  struct Case {
    Json message;
    Json expected;
  };
  // Pairs of a message and its whole answer. Null arguments become an empty object, an array is
  // refused before the handler sees it, and a message without a known kind gets one common error.
  const std::vector<Case> cases = {
      {{{"kind", "invoke"}, {"cmd", "echo"}, {"args", {{"a", 1}}}},
       {{"ok", true}, {"value", {{"echo", {{"a", 1}}}, {"window", "main"}}}}},
      {{{"kind", "invoke"}, {"cmd", "echo"}, {"args", nullptr}},
       {{"ok", true}, {"value", {{"echo", Json::object()}, {"window", "main"}}}}},
      {{{"kind", "invoke"}, {"cmd", "fail"}, {"args", {{"why", "x"}}}}, {{"ok", false}, {"error", "it failed: x"}}},
      {{{"kind", "invoke"}, {"cmd", "echo"}, {"args", {1, 2}}},
       {{"ok", false}, {"error", "invalid args for command `echo`: expected an object"}}},
      {{{"kind", "op"}, {"name", "fs:read-file"}}, {{"ok", false}, {"error", "fs:read-file not allowed"}}},
      {{{"kind", "op"}, {"name", "window:minimize"}}, {{"ok", false}, {"error", "window:minimize is not available"}}},
      {{{"kind", "op"}, {"name", "window:is-maximized"}}, {{"ok", true}, {"value", false}}},
      {{{"kind", "op"}, {"name", "updater:check"}}, {{"ok", false}, {"error", "updater:check is not available"}}},
      {{{"kind", "op"}, {"name", "window:title"}}, {{"ok", true}, {"value", "velistra"}}},
      {{{"kind", "ready"}}, {{"ok", true}, {"value", nullptr}}},
      {{{"kind", "launch"}}, {{"ok", false}, {"error", "the bridge cannot read this message"}}},
      {{{"cmd", "echo"}}, {{"ok", false}, {"error", "the bridge cannot read this message"}}},
      {"not an object", {{"ok", false}, {"error", "the bridge cannot read this message"}}},
  };
  for (const auto& c : cases) {
    const Answer a = message(c.message);
    // A failed command is still status 200; the failure is told by ok in the envelope. Other
    // statuses are left to requests the bridge turns away.
    EXPECT_EQ(a.status, 200) << c.message.dump();
    EXPECT_EQ(a.json(), c.expected) << c.message.dump();
  }
  // A link out of the program goes to the system's browser.
  EXPECT_EQ(message({{"kind", "op"}, {"name", "shell:open"}, {"args", {{"url", "https://example.org/"}}}}).json(),
            Json({{"ok", true}, {"value", nullptr}}));
  std::lock_guard lock(host_->mutex);
  EXPECT_EQ(host_->external, std::vector<std::string>{"https://example.org/"});
}

// The page's confirm waits for the host's box, which the user answers; a box
// that cannot be shown is refused, and the page then asks the browser's own.
TEST_F(BrowserShellTest, AQuestionIsAnsweredWhenTheUserAnswersTheHostsBox) {
  sign_in_main();
  const Json question = {{"kind", "confirm"}, {"message", "You have unsaved changes. Discard them?"}};
  const std::vector<std::pair<std::optional<bool>, Json>> cases = {
      {true, {{"ok", true}, {"value", true}}},
      {false, {{"ok", true}, {"value", false}}},
      {std::nullopt, {{"ok", false}, {"error", "the question box could not be shown"}}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // The request is answered only when the box is, so it has to wait on another thread while this
    // one plays the user.
    auto answered = std::async(std::launch::async, [&] { return message(question); });
    // The fake host never forgets a question, so the count goes on from one case to the next.
    auto answer = host_->question(i + 1);
    ASSERT_TRUE(answer);
    // Still waiting after 300 ms, so the answer was not sent before the user gave it.
    EXPECT_EQ(answered.wait_for(300ms), std::future_status::timeout) << "it waits for the user";
    answer(cases[i].first);
    EXPECT_EQ(answered.get().json(), cases[i].second);
  }
  {
    std::lock_guard lock(host_->mutex);
    EXPECT_EQ(host_->asked.front(), "main | velistra | You have unsaved changes. Discard them?");
  }
  // Still open when the shell ends: the page's request ends with it.
  auto left = std::async(std::launch::async, [&] { return message(question); });
  ASSERT_TRUE(host_->question(cases.size() + 1));
  stop();
  ASSERT_EQ(left.wait_for(5s), std::future_status::ready);
  // Status 0 means the connection ended without an answer, so the page is not told a yes or no
  // that the user never gave.
  EXPECT_EQ(left.get().status, 0);
}

// Adds the two steps the event tests share: subscribe, without which a page gets nothing of an
// event, and emit_all, which returns only after the loop has taken what was emitted. Without that
// wait a poll could overtake the events and see part of them.
class BrowserEventsTest : public BrowserShellTest {
 protected:
  void subscribe(const std::vector<std::string>& events, const std::string& page = {}) {
    for (const auto& e : events)
      ASSERT_EQ(message({{"kind", "op"}, {"name", "event:listen"}, {"args", {{"event", e}}}}, page).json()["ok"], true);
  }
  // Emits and waits until the loop has taken them (the last one is never
  // dropped: the newest stay).
  void emit_all(const std::vector<std::pair<std::string, Json>>& events, const std::string& page = {}) {
    {
      // Cleared first, since an earlier round may have ended with the very same event, and the
      // wait would then be over at once.
      std::lock_guard lock(seen_mutex_);
      last_seen_.clear();
    }
    for (const auto& [e, p] : events) ASSERT_TRUE(shell_->emit(e, p));
    // A test that sets its own observer replaces the one that writes last_seen_, and this wait
    // would run into its 10 seconds.
    if (counting_ && !events.empty()) {
      const std::string last = events.back().first + " " + events.back().second.dump();
      std::unique_lock lock(seen_mutex_);
      ASSERT_TRUE(seen_changed_.wait_for(lock, 10s, [&] { return last_seen_ == last; }));
    }
    (void)message({{"kind", "scheme"}}, page);
  }
};

TEST_F(BrowserEventsTest, EventsWaitForReadyThenComeInBatchesOfAtMost500) {
  sign_in_main();
  // Comes before the events, as an event without a listener is dropped and not kept for a later
  // one.
  subscribe({"script_print"});
  std::vector<std::pair<std::string, Json>> lines;
  for (int i = 0; i < 1200; ++i) lines.emplace_back("script_print", fmt::format("line {}", i));
  lines.emplace_back("recording_cancelled", nullptr);  // nobody listens: dropped
  emit_all(lines);
  // Before ready the request waits and gets nothing.
  const auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(batch(poll()), Json::array());
  // The request was held for the poll wait of 1.5 seconds and not answered empty at once, or the
  // page would ask in a tight loop. One second leaves room for timing.
  EXPECT_GE(std::chrono::steady_clock::now() - before, 1s);
  ASSERT_EQ(message({{"kind", "ready"}}).json()["ok"], true);
  std::vector<std::size_t> sizes;
  Json all = Json::array();
  // Runs until an empty batch, which is also what an answer without a batch gives, since null
  // counts as empty. The limit on the sizes ends it if the batches never stop.
  for (Json b; !(b = batch(poll())).empty();) {
    sizes.push_back(b.size());
    for (auto& e : b) all.push_back(e);
    if (sizes.size() > 5) break;
  }
  EXPECT_EQ(sizes, (std::vector<std::size_t>{500, 500, 200}));
  ASSERT_EQ(all.size(), 1200u);
  EXPECT_EQ(all.front(), Json::array({"script_print", "line 0"}));
  EXPECT_EQ(all.back(), Json::array({"script_print", "line 1199"}));
}

TEST_F(BrowserEventsTest, TheQueueKeepsTheNewest10000AndProgressCollapses) {
  sign_in_main();
  subscribe({"script_print", "playback_progress", "playback_stopped"});
  std::vector<std::pair<std::string, Json>> events;
  // 50 more than the queue holds; the numbers as payload show which were lost.
  for (int i = 0; i < 10'050; ++i) events.emplace_back("script_print", i);
  emit_all(events);
  ASSERT_EQ(message({{"kind", "ready"}}).json()["ok"], true);
  const Json first = batch(poll());
  ASSERT_EQ(first.size(), 500u);
  EXPECT_EQ(first[0], Json::array({"script_print", 50}));  // the oldest 50 went
  // Nineteen more batches of 500 after the first make 10,000, so the queue is empty for the next
  // part.
  for (int i = 0; i < 19; ++i) ASSERT_EQ(batch(poll()).size(), 500u);

  // One in flight: what comes meanwhile waits for the next request.
  emit_all({{"playback_progress", {{"step_index", 1}}},
            {"playback_progress", {{"step_index", 2}}},
            {"playback_progress", {{"step_index", 3}}}});
  // Three progress events in a row leave only the newest.
  EXPECT_EQ(batch(poll()), Json::parse(R"([["playback_progress",{"step_index":3}]])"));
  // Progress never moves past the end of its run.
  emit_all({{"playback_progress", {{"step_index", 4}}},
            {"playback_stopped", "m"},
            {"playback_progress", {{"step_index", 1}}}});
  EXPECT_EQ(batch(poll()), Json::parse(R"([["playback_progress",{"step_index":4}],["playback_stopped","m"],
                                          ["playback_progress",{"step_index":1}]])"));
}

TEST_F(BrowserEventsTest, EachWindowGetsItsOwnEventsAndANewPageStartsAfresh) {
  sign_in_main();
  WindowConfig mini;
  mini.label = "mini_player";
  mini.title = "velistra";
  mini.url = "/";
  ASSERT_TRUE(shell_->create_window(mini));
  auto request = host_->wait_for("mini_player");
  ASSERT_TRUE(request);
  // The second window has a launch code of its own. Only the exchange is checked; the calls below
  // send cookie_ for both windows, and the page field tells them apart.
  EXPECT_FALSE(sign_in(request->url).empty());
  const std::string mini_page = "mini_player ffeeddccbbaa99887766554433221100";
  subscribe({"script_print", "window://resized"});
  subscribe({"script_print", "window://resized"}, mini_page);
  ASSERT_EQ(message({{"kind", "ready"}}).json()["ok"], true);
  ASSERT_EQ(message({{"kind", "ready"}}, mini_page).json()["ok"], true);
  // Both pages listen to this event, but only the named window may get it, so the main page's
  // batch below has one event and the small window's has two.
  ASSERT_TRUE(shell_->emit_to("mini_player", "window://resized", {{"width", 300}, {"height", 56}}));
  emit_all({{"script_print", "to all"}});
  EXPECT_EQ(batch(poll()), Json::parse(R"([["script_print","to all"]])"));
  EXPECT_EQ(batch(poll(mini_page)),
            Json::parse(R"([["window://resized",{"height":56,"width":300}],["script_print","to all"]])"));

  // A reload is a new page: its subscriptions and its ready are its own, and
  // the page it replaced is told so.
  const std::string reloaded = "main 0123456789abcdef0123456789abcdef";
  // Emitted while the old page is still the current one. The request emit_all then makes carries
  // the new page's number, and that is what puts it in the old one's place.
  emit_all({{"script_print", "held"}}, reloaded);
  EXPECT_EQ(message({{"kind", "ready"}}).status, 409);
  subscribe({"script_print"}, reloaded);
  ASSERT_EQ(message({{"kind", "ready"}}, reloaded).json()["ok"], true);
  emit_all({{"script_print", "after"}}, reloaded);
  // The event held from before the reload is not lost: the new page gets it first, then the one
  // emitted after its ready.
  EXPECT_EQ(batch(poll(reloaded)), Json::parse(R"([["script_print","held"],["script_print","after"]])"));
}

// The process's resident memory in MiB.
double resident_mib() {
#ifdef _WIN32
  PROCESS_MEMORY_COUNTERS counters{};
  if (!K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return 0;
  return double(counters.WorkingSetSize) / (1024.0 * 1024.0);
#else
  std::ifstream statm("/proc/self/statm");
  // The second number of statm is the resident size in pages, so it is multiplied by the page
  // size: 25600 pages of 4096 bytes are 100 MiB.
  long size = 0, resident = 0;
  statm >> size >> resident;
  return double(resident) * double(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
#endif
}

// A script's PRINT in a loop with no pause, while the page takes its events
// as fast as it can: the memory levels off and a call made meanwhile (the
// user's stop) is answered at once, not behind the lines.
TEST_F(BrowserEventsTest, APrintFloodHoldsItsMemoryAndCallsAreAnsweredAtOnce) {
  sign_in_main();
  subscribe({"script_print"});
  ASSERT_EQ(message({{"kind", "ready"}}).json()["ok"], true);
  // Ends both threads below. It is atomic because they read it while this thread clears it.
  std::atomic<bool> flooding{true};
  std::thread printer([&] {
    for (std::uint64_t i = 0; flooding; ++i)
      (void)shell_->emit("script_print", fmt::format("PRINT line {} of a loop that does not wait", i));
  });
  std::atomic<std::size_t> handed{0};
  // On kept connections, as a browser's: a call goes straight to its request.
  auto kept = [&](const Json& body, const char* path) {
    Call call;
    call.path = path;
    call.body = body.dump();
    std::string text = request_text(call);
    // Takes out the 19 characters of the close line, its line end included, so the server leaves
    // the connection open for the next request.
    text.replace(text.find("Connection: close\r\n"), 19, "");
    return text;
  };
  std::thread page([&] {
    // Asks again as soon as a batch is answered, all on one connection. An answer without a batch
    // adds 0 to the count.
    const loopback::socket_t fd = loopback::connect_to(port_);
    while (flooding) handed += batch(exchange_on(fd, kept(Json::object(), "/__velistra/events"))).size();
    loopback::close_socket(fd);
  });
  // A connection apart from the page's requests for events, so a held request cannot stand in the
  // way of the calls.
  const loopback::socket_t calls = loopback::connect_to(port_);
  double peak = 0;
  std::vector<double> waits_ms;
  const auto until = std::chrono::steady_clock::now() + 4s;
  while (std::chrono::steady_clock::now() < until) {
    // Timed from before the sending until the whole answer is read, as the user would feel it.
    const auto sent = std::chrono::steady_clock::now();
    const Answer a =
        exchange_on(calls, kept({{"kind", "invoke"}, {"cmd", "stop_script"}, {"args", Json::object()}}, "/__velistra/message"));
    waits_ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - sent).count());
    EXPECT_EQ(a.status, 200);
    peak = std::max(peak, resident_mib());
    std::this_thread::sleep_for(100ms);
  }
  flooding = false;
  // Both threads use this test's locals by reference, so they must be joined before it goes on to
  // its end. The page may first finish a last request for events.
  printer.join();
  page.join();
  loopback::close_socket(calls);
  // Without this the limits could be met by a page that never got a single line.
  ASSERT_GT(handed.load(), 0u);
  std::ranges::sort(waits_ms);
  EXPECT_LT(peak, 150.0);
  // The median keeps the usual answer short, and the looser limit on the slowest allows for a busy
  // machine but not for a call that waits behind the queue.
  EXPECT_LT(waits_ms[waits_ms.size() / 2], 100.0) << "slowest " << waits_ms.back() << " ms";
  EXPECT_LT(waits_ms.back(), 1000.0);
}

// A run's end that reached the main window's queue as its page left must
// still reach whoever logs runs: the observer hears it again when the window
// goes, and only what the page was never handed.
TEST_F(BrowserEventsTest, WhatTheMainPageWasNeverHandedGoesToTheObserverWhenItsWindowGoes) {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> heard;
  // The observer set next replaces the fixture's, so emit_all must not wait for it.
  counting_ = false;
  shell_->set_event_observer([&](std::string_view event, const nlohmann::ordered_json& payload) {
    std::lock_guard lock(mutex);
    heard.push_back(std::string(event) + " " + payload.dump());
    changed.notify_all();
    return false;
  });
  sign_in_main();
  subscribe({"script_stopped"});
  ASSERT_EQ(message({{"kind", "ready"}}).json()["ok"], true);
  emit_all({{"script_stopped", "handed"}});
  EXPECT_EQ(batch(poll()), Json::parse(R"([["script_stopped","handed"]])"));
  // That batch is in flight: the next end waits in the queue, and the page leaves.
  emit_all({{"script_stopped", "left behind"}});
  // The page says goodbye; once the short grace time of the fixture is over, its window counts as
  // gone.
  ASSERT_EQ(message({{"kind", "closing"}}).json()["ok"], true);
  std::unique_lock lock(mutex);
  // Three in all: each event once as it was emitted and the undelivered one a second time. The one
  // already handed to the page must not come twice, or a run would be logged double.
  EXPECT_TRUE(changed.wait_for(lock, 5s, [&] { return heard.size() >= 3; }));
  EXPECT_EQ(heard, (std::vector<std::string>{R"(script_stopped "handed")", R"(script_stopped "left behind")",
                                             R"(script_stopped "left behind")"}));
}

// The update facility's operations, which the program serves: a download
// that takes long holds neither the loop nor the other calls.
class BrowserProgramOperationsTest : public BrowserEventsTest {
 protected:
  using Ordered = nlohmann::ordered_json;
  // Replaces the base's SetUp, because the operations must be in the map before start copies it
  // and the base starts at once.
  void SetUp() override {
    program_operations_["updater:check"] = [](const Json&, const BrowserShellOptions::Emit&) -> Result<Ordered> {
      return Ordered{{"version", "1.0.0"}};
    };
    program_operations_["updater:download-and-install"] =
        [this](const Json&, const BrowserShellOptions::Emit& emit) -> Result<Ordered> {
      // Reports progress before it blocks, so the test can see that an event gets through while
      // the operation is still running.
      emit("updater://progress", Ordered{{"event", "Started"}, {"contentLength", nullptr}});
      std::unique_lock lock(mutex_);
      // The flag is checked before waiting, so a release that comes first is not missed. The
      // operation then fails on purpose, and its text must reach the page unchanged.
      released_.wait(lock, [this] { return release_; });
      return fail("the update's signature does not match the package");
    };
    start({});
  }
  void release() {
    std::lock_guard lock(mutex_);
    release_ = true;
    released_.notify_all();
  }
  void TearDown() override {
    // Has to come before stop: if a test ended early, the operation would still be waiting and its
    // thread could not finish.
    release();
    stop();
  }
  std::condition_variable released_;
  bool release_ = false;
};

TEST_F(BrowserProgramOperationsTest, RunOffTheLoopAndTellThePageThatTheProgramUpdates) {
  sign_in_main();
  // The last argument of the page's script is true now, while the shell without these operations
  // has false there; this is how the page knows it may offer updates.
  EXPECT_TRUE(get("/velistra-surface.js", cookie_).body.ends_with(", true);"));
  subscribe({"updater://progress"});
  ASSERT_EQ(message({{"kind", "ready"}}).status, 200);
  EXPECT_EQ(message({{"kind", "op"}, {"name", "updater:check"}}).json(),
            Json({{"ok", true}, {"value", {{"version", "1.0.0"}}}}));
  // message returns only when the operation does, so the download needs its own thread to leave
  // this one free for other calls.
  std::thread download([&] {
    const Answer a = message({{"kind", "op"}, {"name", "updater:download-and-install"}});
    EXPECT_EQ(a.json(), Json({{"ok", false}, {"error", "the update's signature does not match the package"}}));
  });
  // Meanwhile its progress reaches the calling window and other calls are answered.
  EXPECT_EQ(batch(poll()), Json::parse(R"([["updater://progress",{"event":"Started","contentLength":null}]])"));
  // Answered while the operation is certainly still blocked, as nobody has released it yet. If it
  // ran on the loop, this call would hang.
  EXPECT_EQ(message({{"kind", "op"}, {"name", "window:title"}}).json()["value"], "velistra");
  release();
  download.join();
}

}  // namespace
}  // namespace velistra::shell::browser
