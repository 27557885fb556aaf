// Text, clipboard, file, network and dialog commands.
#include <fmt/format.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include "script/executor/command_exec.h"
#include "script/executor/executor.h"
#include "script/executor/print_sink.h"
#include "script/executor/string_ops.h"
#include "core/unicode.h"
#include "core/utf8.h"
#include "script/parser/lexer.h"

namespace velistra::script {
namespace {

constexpr std::size_t kLongestNotify = 1000;
constexpr std::size_t kLongestPrompt = 1000;
constexpr std::string_view kCaption = "velistra";

// A policy set for the run replaces the default one whole; the two are not merged.
PathPolicy path_policy(const ExecContext& ctx) { return ctx.env.paths ? *ctx.env.paths : default_path_policy(); }

// Turns a refusal into the script's error. The NUL message leaves the path out, and `outside`
// falls through to the general message at the end.
ExecFlow path_refused(std::string_view keyword, std::string_view path, PathRefusal why) {
  switch (why) {
    case PathRefusal::own_data:
      return ExecFlow::error(
          fmt::format("{}: velistra のデータフォルダ内のファイルにはアクセスできません: {}", keyword, path));
    case PathRefusal::nul: return ExecFlow::error(fmt::format("{}: パスに NUL 文字が含まれています", keyword));
    case PathRefusal::outside: break;
  }
  return ExecFlow::error(fmt::format(
      "{}: アクセスが禁止されたパスです（'..' またはシステムディレクトリへの絶対パス）: {}", keyword, path));
}

// READ_FILE gives a string variable; STR_REPLACE caps those at the same size.
constexpr std::size_t kLongestReadFile = 10 * 1024 * 1024;

// What all of a run's text variables may hold together: each may hold 10 MB,
// and a short loop must not fill the memory with them.
constexpr std::size_t kMaxVariableBytes = 100 * 1024 * 1024;

// Stores `value` in `var` unless the run's texts would then hold too much.
ExecFlow store_text(std::string_view keyword, const std::string& var, std::string value, ExecContext& ctx) {
  // The old value of `var` is left out because it is about to be replaced. With 60 MB in a and 30
  // MB in b, storing 70 MB in a counts as 100 MB and just passes.
  std::size_t total = value.size();
  for (const auto& [name, text] : ctx.strings)
    if (name != var) total += text.size();
  // Checked before the store, so a refused value leaves the variable as it was.
  if (total > kMaxVariableBytes)
    return ExecFlow::error(
        fmt::format("{}: 変数の合計サイズが上限（{}MB）を超えています", keyword, kMaxVariableBytes / (1024 * 1024)));
  ctx.strings[var] = std::move(value);
  return ExecFlow::ok();
}

// Checks the scheme, then the host, and only then sends the request; the response goes into the
// variable through store_text and its total limit.
ExecFlow http_request(std::string_view keyword, const std::string& url, std::optional<std::string> body,
                      const std::string& var, ExecContext& ctx) {
  if (!url.starts_with("http://") && !url.starts_with("https://"))
    return ExecFlow::error(fmt::format("{}: 無効なURLスキーム: {}", keyword, url));
  // Refuses a blocked host before any request is made. The fetch can report Blocked as well, which
  // gets the same message below.
  if (ctx.env.http.check_host(url).blocked)
    return ExecFlow::error(fmt::format("{}: ローカルホスト/内部IPへのアクセスは禁止されています: {}", keyword, url));
  // The fetch is given the stop flag, so a stop can come back as its own kind of error.
  auto response = http_fetch(HttpFetch{url, std::move(body)}, ctx.env.http, &ctx.stop);
  if (!response) {
    const HttpError& e = response.error();
    switch (e.kind) {
      case HttpError::Client: return ExecFlow::error(fmt::format("{}: クライアント構築失敗: {}", keyword, e.text));
      case HttpError::Blocked:
        return ExecFlow::error(
            fmt::format("{}: ローカルホスト/内部IPへのアクセスは禁止されています: {}", keyword, e.text));
      case HttpError::TooLarge:
        return ExecFlow::error(
            fmt::format("{}: レスポンスが上限（{}MB）を超えています", keyword, ctx.env.http.max_body / (1024 * 1024)));
      // A stop is passed on as a stop, not shown to the user as a failed request.
      case HttpError::Stopped: return ExecFlow::stopped();
      case HttpError::Request: break;
    }
    return ExecFlow::error(fmt::format("{}: リクエスト失敗: {}", keyword, e.text));
  }
  return store_text(keyword, var, std::move(*response), ctx);
}

}  // namespace

namespace command_exec {

ExecFlow exec(const cmd::ClipSet& c, ExecContext& ctx) {
  (void)ctx.env.platform.clipboard.set_text(c.text);
  // The result of the write is dropped: a clipboard that cannot be set does not end the run.
  return ExecFlow::ok();
}

ExecFlow exec(const cmd::ClipGet& c, ExecContext& ctx) {
  // When there is no NUL, find gives npos and substr keeps the whole text. Broken bytes are
  // replaced so that the variable holds valid UTF-8, and a failed read stores an empty text.
  Result<std::string> text = ctx.env.platform.clipboard.get_text();
  // Clipboard text ends at its first NUL (a terminated UTF-16 text elsewhere).
  ctx.strings[c.var] = text ? utf8_lossy(std::string_view(*text).substr(0, text->find('\0'))) : std::string();
  return ExecFlow::ok();
}

ExecFlow exec(const cmd::StrLen& c, ExecContext& ctx) {
  auto it = ctx.strings.find(c.str_var);
  // A missing variable gives 0, the same as an empty one.
  ctx.numbers[c.num_var] = it == ctx.strings.end() ? 0.0 : static_cast<double>(count_code_points(it->second));
  return ExecFlow::ok();
}

ExecFlow exec(const cmd::StrContains& c, ExecContext& ctx) {
  auto it = ctx.strings.find(c.str_var);
  // Compares bytes, so case matters. An empty search is found in any existing variable, even an
  // empty one, but not in a missing one.
  const bool found = it != ctx.strings.end() && it->second.find(c.search) != std::string::npos;
  ctx.numbers[c.num_var] = found ? 1.0 : 0.0;
  return ExecFlow::ok();
}

ExecFlow exec(const cmd::StrReplace& c, ExecContext& ctx) {
  auto it = ctx.strings.find(c.var);
  // A missing variable is neither an error nor created.
  if (it == ctx.strings.end()) return ExecFlow::ok();
  std::optional<std::string> result = str_replace_limited(it->second, c.search, c.replacement);
  if (!result) return ExecFlow::error("STR_REPLACE: 置換結果が上限（10MB）を超えています");
  // A result within its own limit can still be refused here for the total of all variables.
  return store_text("STR_REPLACE", c.var, std::move(*result), ctx);
}

ExecFlow exec(const cmd::Random& c, ExecContext& ctx) {
  // The address of the name's buffer serves only as a number and is never read through. It makes
  // two commands with separate buffers draw differently at the same clock time.
  const auto per_command = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(c.var.data()));
  ctx.numbers[c.var] = random_draw(c.min, c.max, per_command, ctx.clock().utc());
  return ExecFlow::ok();
}

ExecFlow exec(const cmd::Print& c, ExecContext&) {
  // Goes to the sink of the calling thread, so the sink has to be set on the thread that runs the
  // script.
  print_line(c.text);
  return ExecFlow::ok();
}

ExecFlow exec(const cmd::HttpGet& c, ExecContext& ctx) {
  return http_request("HTTP_GET", c.url, std::nullopt, c.var, ctx);
}

ExecFlow exec(const cmd::HttpPost& c, ExecContext& ctx) {
  std::string body;
  // A missing variable posts an empty body, which is not the same as the absent body of HTTP_GET.
  // The text is copied because the variable keeps its value.
  if (auto it = ctx.strings.find(c.body_var); it != ctx.strings.end()) body = it->second;
  return http_request("HTTP_POST", c.url, std::move(body), c.var, ctx);
}

ExecFlow exec(const cmd::ReadFile& c, ExecContext& ctx) {
  // The policy is applied before the file is touched. From here on the resolved path is the one
  // opened, while error messages show the path as the script wrote it.
  const auto path = resolve_allowed_path(c.path, path_policy(ctx));
  if (!path) return path_refused("READ_FILE", c.path, path.error());
  std::string data;
  switch (read_allowed_file(*path, ctx.stop, kLongestReadFile, data)) {
    case ReadOutcome::ok: break;
    case ReadOutcome::stopped: return ExecFlow::stopped();
    case ReadOutcome::too_large: return ExecFlow::error("READ_FILE: ファイルが上限（10MB）を超えています");
    case ReadOutcome::failed: return ExecFlow::error("READ_FILE: ファイルの読み込みに失敗しました");
  }
  // Unlike clipboard text, a file with broken UTF-8 is not repaired: it fails with the same
  // message as an unreadable one.
  if (!is_valid_utf8(data)) return ExecFlow::error("READ_FILE: ファイルの読み込みに失敗しました");
  return store_text("READ_FILE", c.var, std::move(data), ctx);
}

ExecFlow exec(const cmd::WriteFile& c, ExecContext& ctx) {
  const auto path = resolve_allowed_path(c.path, path_policy(ctx));
  if (!path) return path_refused("WRITE_FILE", c.path, path.error());
  auto it = ctx.strings.find(c.var);
  // Tested before the file is opened, so a misspelt variable cannot create or empty a file.
  if (it == ctx.strings.end()) return ExecFlow::error(fmt::format("WRITE_FILE: 変数 '{}' が見つかりません", c.var));
  if (!write_allowed_file(*path, it->second)) return ExecFlow::error("WRITE_FILE: ファイルの書き込みに失敗しました");
  return ExecFlow::ok();
}

ExecFlow exec(const cmd::Prompt& c, ExecContext& ctx) {
  const std::string message = truncate_code_points(c.message, kLongestPrompt);
  Result<std::string> answer = ctx.env.platform.dialogs.prompt(message, kCaption, ctx.stop);
  // A failed prompt stores an empty text and the script goes on. The trimmed answer is copied into
  // its own string while the repaired text still exists.
  ctx.strings[c.var] = answer ? std::string(trim(utf8_lossy(*answer))) : std::string();
  return ExecFlow::ok();
}

ExecFlow exec(const cmd::Notify& c, ExecContext& ctx) {
  std::string text = truncate_code_points(c.text, kLongestNotify);
  // When set, this hook takes the notice over and the platform's box is not shown.
  if (ctx.env.spawn_notify) {
    ctx.env.spawn_notify(std::move(text));
    return ExecFlow::ok();
  }
  // The box stays up while the run goes on; a box that cannot be shown is
  // not the run's failure.
  (void)ctx.env.platform.dialogs.show_message(text, kCaption);
  return ExecFlow::ok();
}

}  // namespace command_exec
}  // namespace velistra::script
