// Strings, RANDOM, PRINT, clipboard, files, HTTP and dialogs.
#ifndef _WIN32
#include <sys/stat.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif
#include <zlib.h>

#include <fstream>
#include <future>
#include <thread>

#include "executor_fixture.h"
#include "executor_http_server.h"
#include "script/executor/command_exec.h"
#include "script/executor/string_ops.h"

namespace velistra::script::testing {
namespace {

namespace fs = std::filesystem;

// Runs text, file, dialog and HTTP commands and compares both the resulting variables and the
// exact error texts. Script lines go through the fixture's run(), which works on the shared
// `strings` and `numbers` maps, while the simulated desktop stands in for clipboard and prompts.
// The tests of a stop execute one command directly with ctx() instead. For HTTP, the derived
// fixtures replace the host check so that the invented name public.test leads to a loopback
// server. One such server records its requests, and another sends fixed bytes and then keeps the
// connection open.
class TextTest : public ExecFixture {};

TEST_F(TextTest, StringLengthsCountCharacters) {
  // In UTF-8 the Japanese text takes nine bytes and the emoji four, yet their lengths are 3 and 1.
  // A variable that does not exist has length 0 and is no error.
  strings = {{"jp", "日本語"}, {"emoji", "😀"}, {"empty", ""}};
  ASSERT_TRUE(run("STR_LEN jp a\nSTR_LEN emoji b\nSTR_LEN empty c\nSTR_LEN absent d").is_continue());
  EXPECT_EQ(numbers.at("a"), 3);
  EXPECT_EQ(numbers.at("b"), 1);
  EXPECT_EQ(numbers.at("c"), 0);
  EXPECT_EQ(numbers.at("d"), 0);
}

TEST_F(TextTest, StrContainsIsCaseSensitiveAndEmptyIsEverywhere) {
  // `x` is left undefined on purpose: it reads as empty text, which does not contain "a".
  strings = {{"t", "Hello world"}, {"e", ""}};
  ASSERT_TRUE(
      run("STR_CONTAINS t world a\nSTR_CONTAINS t World b\nSTR_CONTAINS e  c\nSTR_CONTAINS x a d").is_continue());
  EXPECT_EQ(numbers.at("a"), 1);
  EXPECT_EQ(numbers.at("b"), 0);
  EXPECT_EQ(numbers.at("c"), 1);  // two spaces: empty search, contained in the empty text
  EXPECT_EQ(numbers.at("d"), 0);
}

TEST_F(TextTest, StrReplaceInPlace) {
  strings = {{"s", "aaa"}};
  // Replacing in a variable that does not exist succeeds and does not create it.
  ASSERT_TRUE(run("STR_REPLACE s a b\nSTR_REPLACE absent a b").is_continue());
  EXPECT_EQ(strings.at("s"), "bbb");
  EXPECT_FALSE(strings.contains("absent"));
  strings["s"] = "hello there hello";
  // The first word after the variable is the search text, and the rest of the line is the
  // replacement, spaces included.
  ASSERT_TRUE(run("STR_REPLACE s hello big world").is_continue());
  EXPECT_EQ(strings.at("s"), "big world there big world");
}

TEST(StrReplaceLimited, SizesTheResultBeforeBuildingIt) {
  struct Case {
    const char* text;
    const char* search;
    const char* rep;
    std::size_t max;
    std::optional<std::string> out;
  };
  // The limit applies to the size of the result in bytes. Replacing "b" in "abc" with "1234" gives
  // 3 - 1 + 4 = 6, which a limit of 6 accepts; "12345" gives 7 and yields nullopt. The empty
  // search in the two-character text inserts at three places, so its six bytes become nine.
  const Case cases[] = {
      {"aaa", "aa", "b", 100, "ba"},      // non-overlapping from the left
      {"日本", "", "-", 100, "-日-本-"},  // empty search: before every character and at the end
      {"", "", "x", 100, "x"},
      {"abc", "b", "1234", 6, "a1234c"},  // exactly the limit is accepted
      {"abc", "b", "12345", 6, std::nullopt},
      {"abc", "z", "12345", 2, std::nullopt},  // unchanged text over the limit is still refused
  };
  for (const Case& c : cases) EXPECT_EQ(str_replace_limited(c.text, c.search, c.rep, c.max), c.out) << c.text;
}

TEST_F(TextTest, StrReplaceRefusesResultsOverTenMebibytes) {
  // One MiB of matches, each growing to 11 bytes, would give 11 MiB. The ten-byte replacement
  // further down gives exactly 10 MiB.
  strings["s"] = std::string(1 << 20, 'a');
  EXPECT_EQ(run("STR_REPLACE s a 01234567890"), ExecFlow::error("STR_REPLACE: 置換結果が上限（10MB）を超えています"));
  EXPECT_EQ(strings.at("s").size(), std::size_t{1} << 20);  // unchanged
  strings["s"] = std::string(1 << 20, 'a');
  ASSERT_TRUE(run("STR_REPLACE s a 0123456789").is_continue());  // exactly 10 MiB
  EXPECT_EQ(strings.at("s").size(), kStrReplaceMaxBytes);
}

TEST_F(TextTest, RandomStaysWithinItsBounds) {
  ASSERT_TRUE(run("RANDOM n 1 1\nRANDOM r 0.5 2.5").is_continue());
  // Equal bounds leave one possible value, so this draw can be compared exactly while the other is
  // checked only against its range.
  EXPECT_EQ(numbers.at("n"), 1);
  EXPECT_GE(numbers.at("r"), 0.5);
  EXPECT_LE(numbers.at("r"), 2.5);
  // The two times differ by a second, so equal draws show that a clock before the epoch does not
  // influence the result.
  EXPECT_EQ(
      random_draw(0, 1, 0, std::chrono::system_clock::time_point{} - std::chrono::seconds(1)),
      random_draw(0, 1, 0, std::chrono::system_clock::time_point{} - std::chrono::seconds(2)));  // before 1970: n = 42
}

TEST_F(TextTest, PrintAndClipboardUseTheTextAsWritten) {
  strings["x"] = "value";
  // PRINT takes its words literally: `x` prints as "x" although a variable of that name holds
  // "value". PRINT alone still produces an empty entry.
  ASSERT_TRUE(run("PRINT x\nPRINT\nCLIP_SET two  spaces\nCLIP_GET c").is_continue());
  EXPECT_EQ(printed, (std::vector<std::string>{"x", ""}));
  EXPECT_EQ(desk.clipboard_text(), "two  spaces");
  EXPECT_EQ(strings.at("c"), "two  spaces");
  // The clipboard's text ends at its first NUL, as a terminated text does.
  desk.set_clipboard_text(std::string("ab\0cd", 5));
  ASSERT_TRUE(run("CLIP_GET c").is_continue());
  EXPECT_EQ(strings.at("c"), "ab");
  // A clipboard that cannot be read gives empty text instead of an error, and this replaces the
  // "ab" left by the previous read.
  desk.fail_clipboard("busy");
  ASSERT_TRUE(run("CLIP_GET c").is_continue());
  EXPECT_EQ(strings.at("c"), "");
}

TEST_F(TextTest, FilesAreReadAndWrittenInsideTheAllowedFolders) {
  strings["body"] = "\xEF\xBB\xBFline1\r\nline2";
  ASSERT_TRUE(run("WRITE_FILE out.txt body\nREAD_FILE out.txt back").is_continue());
  EXPECT_EQ(strings.at("back"), strings.at("body"));  // BOM and CRLF kept

  // WRITE_FILE does not create the folders on the way to the file.
  EXPECT_EQ(run("WRITE_FILE missing/x.txt body"), ExecFlow::error("WRITE_FILE: ファイルの書き込みに失敗しました"));
  // Here an undefined variable is an error, whereas STR_LEN and HTTP_POST treat one as empty.
  EXPECT_EQ(run("WRITE_FILE out.txt nothing"), ExecFlow::error("WRITE_FILE: 変数 'nothing' が見つかりません"));
  EXPECT_EQ(run("READ_FILE gone.txt v"), ExecFlow::error("READ_FILE: ファイルの読み込みに失敗しました"));
  {
    std::ofstream sjis(dir / "sjis.txt", std::ios::binary);
    sjis << "\x82\xA0\x82\xA2";  // Shift-JIS, not UTF-8
  }
  // A file has no charset label, so bytes that are not UTF-8 are refused. HTTP_GET, which is told
  // the charset, converts them.
  EXPECT_EQ(run("READ_FILE sjis.txt v"), ExecFlow::error("READ_FILE: ファイルの読み込みに失敗しました"));
  EXPECT_EQ(run("READ_FILE ../x.txt v"),
            ExecFlow::error(
                "READ_FILE: アクセスが禁止されたパスです（'..' またはシステムディレクトリへの絶対パス）: ../x.txt"));
  EXPECT_EQ(
      run("WRITE_FILE /etc/passwd body"),
      ExecFlow::error(
          "WRITE_FILE: アクセスが禁止されたパスです（'..' またはシステムディレクトリへの絶対パス）: /etc/passwd"));
}

// A script can neither plant nor read what the program keeps (its MCP token
// above all), and a NUL does not cut a name short to reach another file.
TEST_F(TextTest, FilesRefuseTheDataFolderAndNulWithTheirOwnTexts) {
  const auto data = dir / "velistra";
  std::filesystem::create_directories(data);
  { std::ofstream(data / "mcp-token.txt") << "kept"; }
  // The denied folder lies inside `dir`, where scripts may otherwise read and write, so the denial
  // has to win over the permission.
  env.paths->denied_roots = {data};
  strings["v"] = "pwned";
  // The NUL is appended as a counted string, since a plain literal would end at it and the test
  // would use the name "nul".
  const std::string nul_path = "nul" + std::string(1, '\0') + ".txt";
  const std::pair<std::string, std::string> cases[] = {
      {"WRITE_FILE velistra/mcp-token.txt v",
       "WRITE_FILE: velistra のデータフォルダ内のファイルにはアクセスできません: velistra/mcp-token.txt"},
      {"READ_FILE velistra/mcp-token.txt v",
       "READ_FILE: velistra のデータフォルダ内のファイルにはアクセスできません: velistra/mcp-token.txt"},
      {"WRITE_FILE " + nul_path + " v", "WRITE_FILE: パスに NUL 文字が含まれています"},
      {"READ_FILE " + nul_path + " v", "READ_FILE: パスに NUL 文字が含まれています"},
  };
  for (const auto& [line, text] : cases) EXPECT_EQ(run(line), ExecFlow::error(text)) << line;
  // A name cut at the NUL would have created this file.
  EXPECT_FALSE(std::filesystem::exists(dir / "nul"));
  std::ifstream token(data / "mcp-token.txt");
  // The refused write carried "pwned", so the old content proves that the file was neither emptied
  // nor overwritten.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(token), {}), "kept");
  // This name begins with the same letters as the denied folder but lies outside it, so a bare
  // comparison of string prefixes would wrongly refuse it.
  ASSERT_TRUE(run("WRITE_FILE velistra-notes.txt v").is_continue());  // beside it, as before
}

#ifndef _WIN32
// A FIFO or a device is no text file: neither command may wait on one, and
// what is not a regular file is not emptied either.
TEST_F(TextTest, FilesThatWouldBlockAreRefusedAtOnce) {
  strings["body"] = "x";
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  // The commands run on another thread, so that a blocked open shows up as a timeout here and does
  // not hang the test thread.
  auto ran = std::async(std::launch::async, [&] {
    return std::vector<ExecFlow>{run("WRITE_FILE fifo body"), run("READ_FILE fifo v")};
  });
  if (ran.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    // Free the blocked run so that the test can end.
    const int r = ::open((dir / "fifo").c_str(), O_RDONLY | O_NONBLOCK);
    // The order of the two opens matters. A non-blocking read open of a FIFO succeeds at once, but
    // a non-blocking write open fails with ENXIO unless a reader exists. Together they release a
    // command waiting at either end.
    const int w = ::open((dir / "fifo").c_str(), O_WRONLY | O_NONBLOCK);
    // Both ends stay open until the run has finished, because its second command may come to wait
    // on the FIFO only after the first is released.
    ran.wait();
    ::close(r);
    ::close(w);
    FAIL() << "a command blocked on the FIFO";
  }
  EXPECT_EQ(ran.get(), (std::vector<ExecFlow>{ExecFlow::error("WRITE_FILE: ファイルの書き込みに失敗しました"),
                                              ExecFlow::error("READ_FILE: ファイルの読み込みに失敗しました")}));
  // A reader on the other end does not make it a file to write.
  const int reader = ::open((dir / "fifo").c_str(), O_RDONLY | O_NONBLOCK);
  // With a reader attached, even a non-blocking open for writing succeeds, so the error has to
  // come from a look at the kind of file.
  EXPECT_EQ(run("WRITE_FILE fifo body"), ExecFlow::error("WRITE_FILE: ファイルの書き込みに失敗しました"));
  ::close(reader);
}
#else
// A device is no text file: neither command may wait on one (the console
// waits for a line), whatever the case of its name; both fail as on a FIFO.
TEST_F(TextTest, FilesThatWouldBlockAreRefusedAtOnce) {
  strings["body"] = "x";
  const std::vector<std::pair<std::string, std::string> > cases = {{"WRITE_FILE", "NUL"},
                                                                   {"READ_FILE", "CON"},
                                                                   {"READ_FILE", "con"},
                                                                   {"READ_FILE", "CONIN$"},
                                                                   {"WRITE_FILE", "COM1"}};
  auto ran = std::async(std::launch::async, [&] {
    std::vector<ExecFlow> flows;
    // The last word is a variable for both commands: READ_FILE would create `v`, and WRITE_FILE
    // takes its text from `body`.
    for (const auto& [command, name] : cases)
      flows.push_back(run(command + " " + name + (command == "READ_FILE" ? " v" : " body")));
    return flows;
  });
  ASSERT_EQ(ran.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "a command blocked on a device";
  const auto flows = ran.get();
  // The flows were collected in the order of `cases`, so one index pairs each result with its
  // command and device name.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& [command, name] = cases[i];
    const std::string failed =
        command == "READ_FILE" ? "ファイルの読み込みに失敗しました" : "ファイルの書き込みに失敗しました";
    EXPECT_EQ(flows[i], ExecFlow::error(command + ": " + failed)) << name << ": " << flows[i].message;
  }
  EXPECT_FALSE(strings.contains("v"));
}
#endif

TEST_F(TextTest, ReadFileRefusesHugeFilesAndHonoursTheStop) {
  {
    std::ofstream big(dir / "big.txt", std::ios::binary);
    big << std::string(10 * 1024 * 1024, 'a');
  }
  ASSERT_TRUE(run("READ_FILE big.txt v").is_continue());  // exactly the limit
  EXPECT_EQ(strings.at("v").size(), 10u * 1024 * 1024);
  // One byte past the limit is enough for a refusal: 10485760 bytes pass and 10485761 do not.
  fs::resize_file(dir / "big.txt", 10 * 1024 * 1024 + 1);
  // The earlier read filled `v`; without erasing it, the check below could not show that a refused
  // read stores nothing.
  strings.erase("v");
  EXPECT_EQ(run("READ_FILE big.txt v"), ExecFlow::error("READ_FILE: ファイルが上限（10MB）を超えています"));
  EXPECT_FALSE(strings.contains("v"));

  // A stop that arrives during the read ends it as a stop.
  fs::resize_file(dir / "big.txt", 1024 * 1024);
  stop = true;
  auto c = ctx();
  // Executing the command directly shows that the command itself notices the stop, independently
  // of the loop over script lines. The file was shrunk to 1 MiB first, so the size limit cannot be
  // what ends it.
  EXPECT_EQ(command_exec::exec(cmd::ReadFile{"big.txt", "v"}, c), ExecFlow::stopped());
  EXPECT_FALSE(strings.contains("v"));
}

TEST_F(TextTest, PromptTrimsTheAnswerAndNotifyCutsLongTexts) {
  desk.queue_prompt(std::string("  yes \n"));
  // The last word names the variable and the words before it form the message, with runs of spaces
  // reduced to one.
  ASSERT_TRUE(run("PROMPT Your   name n").is_continue());
  EXPECT_EQ(strings.at("n"), "yes");
  ASSERT_EQ(desk.prompts().size(), 1u);
  EXPECT_EQ(desk.prompts()[0].message, "Your name");
  EXPECT_EQ(desk.prompts()[0].caption, "velistra");
  // A dialog that fails leaves an empty answer, replacing the earlier "yes", and the script
  // continues.
  desk.queue_prompt(fail("no dialog"));
  ASSERT_TRUE(run("PROMPT again n").is_continue());
  EXPECT_EQ(strings.at("n"), "");

  std::string long_text;
  for (int i = 0; i < 1500; ++i) long_text += "あ";
  ASSERT_TRUE(run("NOTIFY " + long_text).is_continue());
  ASSERT_EQ(notified.size(), 1u);
  // The limit is 1000 characters, not bytes: each character here takes three bytes, so 1500
  // characters (4500 bytes) are cut to 3000 bytes.
  EXPECT_EQ(notified[0].size(), 1000u * 3);
}

// A web server on the loopback interface that scripts may reach only under
// the name "public.test", which the test's guard lets through.
class HttpTest : public TextTest {
 protected:
  // The two redirect handlers capture `this` and build their target when a request arrives. By
  // then the server is constructed and its port known, which is not yet so while this table is
  // being filled.
  HttpTest()
      : server({
            {"/page",
             [](const HttpExchange&) {
               return HttpAnswer{200, "text/plain", "hello", ""};
             }},
            {"/missing",
             [](const HttpExchange&) {
               return HttpAnswer{404, "text/html", "not here", ""};
             }},
            {"/sjis",
             [](const HttpExchange&) {
               return HttpAnswer{200, "text/plain; charset=Shift_JIS", "\x82\xA0", ""};
             }},
            {"/echo",
             [](const HttpExchange& ex) {
               return HttpAnswer{200, "text/plain", "got:" + ex.body, ""};
             }},
            {"/to-loopback",
             [this](const HttpExchange&) {
               return HttpAnswer{302, "text/plain", "", direct("/secret")};
             }},
            {"/to-page",
             [this](const HttpExchange&) {
               return HttpAnswer{302, "text/plain", "", url("/page")};
             }},
            {"/secret",
             [](const HttpExchange&) {
               return HttpAnswer{200, "text/plain", "secret", ""};
             }},
        }) {
    // Only URLs naming public.test skip the real check, and they are tied to 127.0.0.1. Everything
    // else goes to check_url_host, so a redirect straight to the loopback address is judged by the
    // real rules.
    env.http.check_host = [](std::string_view u) {
      if (u.find("://public.test:") != std::string_view::npos) {
        HostCheck c;
        c.host = "public.test";
        c.addresses = {*parse_ip_literal("127.0.0.1")};
        return c;
      }
      return check_url_host(u);
    };
  }
  std::string url(const std::string& path) { return "http://public.test:" + std::to_string(server.port()) + path; }
  std::string direct(const std::string& path) { return "http://127.0.0.1:" + std::to_string(server.port()) + path; }
  // Counts the requests that reached the server for one path. Zero shows that a refusal came
  // before any request was sent, which an error text alone cannot show.
  int hits(const std::string& path) {
    int n = 0;
    for (auto& ex : server.seen()) n += ex.path == path;
    return n;
  }

  LoopbackHttpServer server;
};

TEST_F(HttpTest, GetStoresTheBodyWhateverTheStatus) {
  // A 404 is no error for the script: its body is stored just like that of a 200.
  ASSERT_TRUE(run("HTTP_GET " + url("/page") + " a\nHTTP_GET " + url("/missing") + " b").is_continue());
  EXPECT_EQ(strings.at("a"), "hello");
  EXPECT_EQ(strings.at("b"), "not here");
  ASSERT_TRUE(run("HTTP_GET " + url("/sjis") + " c").is_continue());
  // The two bytes are converted according to the charset in the Content-Type, so the variable
  // holds UTF-8.
  EXPECT_EQ(strings.at("c"), "あ");
}

TEST_F(HttpTest, PostSendsJsonWithAnEmptyBodyWhenTheVariableIsAbsent) {
  ASSERT_TRUE(run("HTTP_POST " + url("/echo") + " nobody r").is_continue());
  EXPECT_EQ(strings.at("r"), "got:");
  ASSERT_FALSE(server.seen().empty());
  EXPECT_EQ(server.seen().back().method, "POST");
  EXPECT_EQ(server.seen().back().content_type, "application/json");
  strings["b"] = "{\"k\":1}";
  ASSERT_TRUE(run("HTTP_POST " + url("/echo") + " b r").is_continue());
  EXPECT_EQ(strings.at("r"), "got:{\"k\":1}");
}

TEST_F(HttpTest, RedirectsAreCheckedAgain) {
  ASSERT_TRUE(run("HTTP_GET " + url("/to-page") + " a").is_continue());
  EXPECT_EQ(strings.at("a"), "hello");
  const std::string target = direct("/secret");
  // The first URL is allowed, so the refusal concerns the redirect, and the message names the
  // target and not the URL in the script.
  EXPECT_EQ(run("HTTP_GET " + url("/to-loopback") + " a"),
            ExecFlow::error("HTTP_GET: ローカルホスト/内部IPへのアクセスは禁止されています: " + target));
  EXPECT_EQ(hits("/secret"), 0);
}

TEST_F(HttpTest, SchemeAndHostAreRefusedBeforeAnyRequest) {
  // The scheme is compared with regard to case, so even HTTPS in capitals is refused as invalid.
  EXPECT_EQ(run("HTTP_GET HTTPS://example.com/ a"),
            ExecFlow::error("HTTP_GET: 無効なURLスキーム: HTTPS://example.com/"));
  EXPECT_EQ(run("HTTP_POST ftp://example.com/ b r"),
            ExecFlow::error("HTTP_POST: 無効なURLスキーム: ftp://example.com/"));
  // The loopback server itself, as the program's own MCP port would be.
  EXPECT_EQ(run("HTTP_GET " + direct("/secret") + " a"),
            ExecFlow::error("HTTP_GET: ローカルホスト/内部IPへのアクセスは禁止されています: " + direct("/secret")));
  const std::string hex = "http://0x7f000001:" + std::to_string(server.port()) + "/secret";
  EXPECT_EQ(run("HTTP_POST " + hex + " b r"),
            ExecFlow::error("HTTP_POST: ローカルホスト/内部IPへのアクセスは禁止されています: " + hex));
  EXPECT_EQ(hits("/secret"), 0);
}

TEST_F(HttpTest, ConnectionFailuresUseTheRequestMessage) {
  // This check approves every URL, so the stopped server is the only cause left for the failure.
  env.http.check_host = [](std::string_view) {
    HostCheck c;
    c.host = "public.test";
    c.addresses = {*parse_ip_literal("127.0.0.1")};
    return c;
  };
  server.stop();
  const ExecFlow r = run("HTTP_GET " + url("/page") + " a");
  ASSERT_EQ(r.kind, ExecFlow::Error);
  // Only the start is compared, because the rest depends on how the connection failed.
  EXPECT_TRUE(r.message.starts_with("HTTP_GET: リクエスト失敗: ")) << r.message;
  EXPECT_FALSE(strings.contains("a"));
}

}  // namespace
}  // namespace velistra::script::testing

namespace velistra::script::testing {
namespace {

TEST_F(HttpTest, ConnectionsGoOnlyToApprovedAddresses) {
  // A guard answer that does not cover the host libcurl resolves: the socket
  // to 127.0.0.1 is refused rather than opened.
  env.http.check_host = [](std::string_view) {
    HostCheck c;
    c.host = "elsewhere.test";
    c.addresses = {*parse_ip_literal("93.184.216.34")};
    return c;
  };
  // The server does listen on loopback, so without a check of the address being connected to, this
  // request would be answered and counted as a hit.
  const ExecFlow r = run("HTTP_GET http://localhost:" + std::to_string(server.port()) + "/page a");
  ASSERT_EQ(r.kind, ExecFlow::Error);
  EXPECT_TRUE(r.message.starts_with("HTTP_GET: リクエスト失敗: ")) << r.message;
  EXPECT_EQ(hits("/page"), 0);
}

// A server that sends one canned answer (head and body as given) to every
// connection and then holds it open, as a slow or hostile server does.
class RawAnswerServer {
 public:
  // The listener is opened before the thread starts, since the thread uses it at once and url()
  // needs the port it received. The thread serves one connection and then ends.
  explicit RawAnswerServer(std::string answer) : answer_(std::move(answer)) {
    listener_ = listen_on_loopback(4, port_);
    thread_ = std::thread([this] {
      const loopback::socket_t fd = ::accept(listener_, nullptr, nullptr);
      // This is also the way out when no client ever connects: the destructor ends the wait and
      // accept fails.
      if (!loopback::valid(fd)) return;
      std::string_view left = answer_;
      // send may take only part of the data, so the loop drops what was sent and continues with
      // the remainder.
      while (!left.empty()) {
#ifdef _WIN32
        const auto n = ::send(fd, left.data(), static_cast<int>(left.size()), 0);
#else
        // MSG_NOSIGNAL turns a write to a closed connection into an error return. Otherwise
        // SIGPIPE would end the whole test process when a client gives up early, as one does on
        // reaching the size cap.
        const ssize_t n = ::send(fd, left.data(), left.size(), MSG_NOSIGNAL);
#endif
        if (n <= 0) break;
        left.remove_prefix(static_cast<std::size_t>(n));
      }
      char buf[256];
      // Reads and discards the request, then waits until the client closes. This keeps the
      // connection open after the answer has been sent.
      while (::recv(fd, buf, sizeof buf, 0) > 0) {
      }
      loopback::close_socket(fd);
    });
  }
  ~RawAnswerServer() {
#ifdef _WIN32
    // Winsock's accept is not woken by a shutdown; closing the listener ends it.
    loopback::close_socket(listener_);
    thread_.join();
#else
    ::shutdown(listener_, SHUT_RDWR);
    // The shutdown wakes a waiting accept. The descriptor is closed only after the join, so its
    // number cannot be reused while the thread may still pass it to accept. If a client is still
    // connected, the join lasts until it disconnects.
    thread_.join();
    ::close(listener_);
#endif
  }
  std::string url() const { return "http://public.test:" + std::to_string(port_) + "/"; }

 private:
  std::string answer_;
  loopback::socket_t listener_ = loopback::kNoSocket;
  int port_ = 0;
  std::thread thread_;
};

// Approves every URL as public.test on loopback, so that in these tests only the size cap or a
// stop can end a request.
class HttpLimits : public TextTest {
 protected:
  HttpLimits() {
    env.http.check_host = [](std::string_view) {
      HostCheck c;
      c.host = "public.test";
      c.addresses = {*parse_ip_literal("127.0.0.1")};
      return c;
    };
  }
};

TEST_F(HttpLimits, ABodyThatExpandsPastTheCapIsRefused) {
  // 16 MB of zeros in about 16 KB of deflate.
  const std::string plain(16 << 20, '\0');
  // compressBound gives the largest size the packed data could need. compress2 then overwrites
  // packed_size with the size actually used.
  uLongf packed_size = compressBound(static_cast<uLong>(plain.size()));
  std::string packed(packed_size, '\0');
  ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size,
                      reinterpret_cast<const Bytef*>(plain.data()), static_cast<uLong>(plain.size()), 1),
            Z_OK);
  // The unused tail has to go, because both the Content-Length and the body sent are taken from
  // this string.
  packed.resize(packed_size);
  // The announced length is that of the packed body, far below the cap, so the refusal has to come
  // from counting the bytes after expansion. compress2 writes the zlib format, which is what HTTP
  // calls deflate.
  RawAnswerServer bomb("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Encoding: deflate\r\nContent-Length: " +
                       std::to_string(packed.size()) + "\r\nConnection: close\r\n\r\n" + packed);
  EXPECT_EQ(run("HTTP_GET " + bomb.url() + " a"), ExecFlow::error("HTTP_GET: レスポンスが上限（10MB）を超えています"));
  EXPECT_FALSE(strings.contains("a"));
}

TEST_F(HttpLimits, AStopEndsATransferThatHangs) {
  // The header promises 1000 bytes but only 11 follow, so the client keeps waiting for the other
  // 989.
  RawAnswerServer hanging("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 1000\r\n\r\nfirst bytes");
  std::promise<std::chrono::steady_clock::time_point> asked;
  std::thread stopper([&] {
    // The pause lets the transfer begin, so the stop meets a request already waiting for data.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The time is taken just before the stop is set, so the measured span covers the command's
    // reaction and not the 300 ms pause.
    asked.set_value(std::chrono::steady_clock::now());
    stop = true;
  });
  auto c = ctx();
  const ExecFlow r = command_exec::exec(cmd::HttpGet{hanging.url(), "a"}, c);
  const auto took = std::chrono::steady_clock::now() - asked.get_future().get();
  stopper.join();
  EXPECT_EQ(r, ExecFlow::stopped());
  // Within the 50 ms rule, with room for a loaded machine.
  EXPECT_LT(took, std::chrono::milliseconds(250))
      << std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
}

TEST_F(TextTest, TheRunsTextsTogetherHaveACap) {
  // Each file stays one byte under the limit for a single read, so only the total can fail. Ten of
  // them make 104857590 bytes, ten short of 100 MiB, and the eleventh goes over.
  std::ofstream(dir / "ten.txt") << std::string(10 * 1024 * 1024 - 1, 'x');
  std::string script;
  for (int i = 0; i < 12; ++i) script += "READ_FILE ten.txt v" + std::to_string(i) + "\n";
  EXPECT_EQ(run(script), ExecFlow::error("READ_FILE: 変数の合計サイズが上限（100MB）を超えています"));
  // The ten texts read before the failure remain; the error does not undo them.
  EXPECT_EQ(strings.size(), 10u);
  // Replacing a variable's text counts only the new one.
  EXPECT_TRUE(run("READ_FILE ten.txt v0").is_continue());
}

}  // namespace
}  // namespace velistra::script::testing
