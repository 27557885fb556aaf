/*
 * Runs the export_data and import_data handlers against real stores in a temporary folder, with
 * dialog answers queued on the shell and a fixed clock. Each test stores items directly through
 * the data folder, queues a file as the dialog's answer, calls the command, then compares the JSON
 * reply, the written file or a snapshot of both stores. Saves made by the handlers pass through
 * counting wrappers that can be told to fail, which is how the roll-back tests stop an import at a
 * chosen item. Items the tests store themselves bypass those wrappers, so save numbers count the
 * handlers' work alone.
 */
#include "commands/data_commands.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "core/diag.h"
#include "platform/sim/sim_desktop.h"
#include "shell/recording_shell.h"
#include "storage/macro_store.h"
#include "storage/schema/backup.h"
#include "storage/script_store.h"
#include "storage/uuid.h"
#include "commands/handler_host.h"
#include "storage/temp_data_dir.h"
#include "support/temp_dir.h"

namespace velistra::commands {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;
using storage::MacroData;
using storage::ScriptData;
using storage::testing::read_text;
using storage::testing::write_text;

// The wrappers registered here capture this, so a Host has to stay where it was built for as long
// as its registry can call them.
struct Host : testing::HandlerHost {
  // The unwrapped functions, to which the wrappers forward. The base class is built first, so dir
  // already exists when this initialiser reads it.
  BackupStores stores = backup_stores(dir.folder());
  // Counts loads of the macro index made through the handlers; a test's own load_index on the data
  // folder is not counted.
  int index_reads = 0;
  // Save calls counted from 1 across macros and scripts; the one numbered
  // fail_at fails, and so does every save of an id in refuse_ids.
  int saves = 0;
  // Zero means no numbered failure, because the first save is already number 1.
  int fail_at = 0;
  // Unlike fail_at, an id listed here is refused at each attempt, including when a roll-back tries
  // to put the item back.
  std::set<std::string> refuse_ids;

  Host() {
    // 1893456000 seconds is 2030-01-01T00:00:00Z, the instant the export test expects in both the
    // file and its default name.
    desktop.clock().set_utc(std::chrono::system_clock::time_point(std::chrono::seconds(1893456000)));
    // The copy gets the wrappers while the member keeps the plain functions; wrapping the member
    // itself would make each wrapper call itself without end.
    BackupStores s = stores;
    s.load_macro_index = [this] {
      ++index_reads;
      return stores.load_macro_index();
    };
    s.save_macro = [this](MacroData& m) -> Status {
      // The increment stands first so that a save refused by id is still counted. Equality makes
      // the numbered failure happen once, so the saves of a following roll-back go through. Tests
      // compare this text word for word as the cause in the reply.
      if (++saves == fail_at || refuse_ids.contains(m.id)) return fail("マクロ一時ファイルの書き込みに失敗しました");
      return stores.save_macro(m);
    };
    s.save_script = [this](ScriptData& d) -> Status {
      // Shares the counter with macros: after three macro saves, the first script save is number
      // 4.
      if (++saves == fail_at || refuse_ids.contains(d.id))
        return fail("スクリプト一時ファイルの書き込みに失敗しました");
      return stores.save_script(d);
    };
    EXPECT_TRUE(register_data_commands(registry, s));
  }
  Result<std::string> import(const fs::path& file, const std::string& mode) {
    // The answer must be queued before the call, since the handler asks for the file while it
    // runs; with nothing queued the dialog counts as cancelled.
    shell.queue_dialog_answer(file);
    return call("import_data", {{"mode", mode}});
  }
  fs::path file(const std::string& name) const { return dir.root() / name; }
};

// The waits are 0, 10, 20 and so on, so macros stored with different event counts also differ in
// content.
MacroData stored_macro(const storage::DataFolder& data, const std::string& name, int events = 1) {
  MacroData m = storage::new_macro_data(name);
  for (int i = 0; i < events; ++i) m.events.push_back(storage::MacroEvent{storage::MacroEvent::Wait{10u * i}});
  // Saves through the data folder, not the handler's wrappers, so set-up neither advances the save
  // counter nor trips fail_at.
  EXPECT_TRUE(data.macros().save_file(m));
  return m;
}
ScriptData stored_script(const storage::DataFolder& data, const std::string& name) {
  ScriptData s = storage::new_script_data(name, "WAIT 1");
  EXPECT_TRUE(data.scripts().save_file(s));
  return s;
}

// Everything a user sees of the stores but the update times: the index
// order and each item's content.
std::vector<std::string> store_view(const storage::DataFolder& data) {
  std::vector<std::string> out;
  // value() demands a readable index, and below a readable file for each entry, so this view
  // cannot be used on a store where an indexed file was removed on purpose.
  const auto macros = data.macros().load_index().value();
  for (const auto& meta : macros) {
    auto m = data.macros().load_file(meta.id).value();
    // Cleared so that an item written again by a roll-back still compares equal to its earlier
    // self.
    m.updated_at = {};
    out.push_back("macro " + storage::macro_data_to_json(m));
  }
  const auto scripts = data.scripts().load_index().value();
  for (const auto& meta : scripts) {
    auto s = data.scripts().load_file(meta.id).value();
    s.updated_at = {};
    out.push_back("script " + storage::script_data_to_json(s));
  }
  return out;
}

storage::ExportBundle bundle_of(std::vector<MacroData> macros, std::vector<ScriptData> scripts) {
  storage::ExportBundle b;
  b.exported_at = storage::utc_now();
  b.macros = std::move(macros);
  b.scripts = std::move(scripts);
  return b;
}

// Calls without a name all write in.json, so a later bundle replaces an earlier one; import each
// before writing the next.
fs::path write_bundle(const Host& h, const storage::ExportBundle& b, const std::string& name = "in.json") {
  write_text(h.file(name), storage::export_bundle_pretty_text(b));
  return h.file(name);
}

TEST(ExportData, EmptyStoresGiveTheExactFileAndLocalFileName) {
  Host h;
  Result<std::string> r;
  {
#ifdef _WIN32
    // The C runtime of Windows reads only the POSIX form, without a zone name.
    const velistra::test_support::ScopedEnv tz("TZ", "JST-9");
    ::_tzset();
#else
    // The variable alone is not enough: tzset makes the C library read it again. The inner block
    // ends before the second tzset, so that call picks up the restored zone.
    const velistra::test_support::ScopedEnv tz("TZ", "Asia/Tokyo");
    ::tzset();
#endif
    h.shell.queue_dialog_answer(h.file("out.json"));
    r = h.call("export_data");
  }
#ifdef _WIN32
  ::_tzset();
#else
  ::tzset();
#endif

  ASSERT_TRUE(r) << r.error().message;
  // The path goes through a JSON dump so that backslashes and quotes are escaped just as in the
  // reply.
  EXPECT_EQ(*r, R"({"path":)" + json(velistra::test_support::utf8(h.file("out.json"))).dump() +
                    R"(,"macro_count":0,"script_count":0})");
  EXPECT_EQ(read_text(h.file("out.json")),
            "{\n  \"version\": 1,\n  \"app\": \"velistra\",\n  \"exported_at\": \"2030-01-01T00:00:00Z\",\n"
            "  \"macros\": [],\n  \"scripts\": []\n}");
  const auto requests = h.shell.dialog_requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(requests[0].save);
  // Midnight UTC plus nine hours gives 090000 in the name, while exported_at inside the file stays
  // in UTC.
  EXPECT_EQ(requests[0].default_name, "velistra_backup_20300101_090000.json") << "local clock";
  EXPECT_EQ(requests[0].filter.name, "velistra バックアップ");
  EXPECT_EQ(requests[0].filter.extensions, std::vector<std::string>{"json"});
  // The export goes through a temporary file beside the target, which must not remain after
  // success.
  EXPECT_FALSE(fs::exists(h.file("out.json.tmp")));
}

TEST(ExportData, CancelReadsNothing) {
  Host h;
  // No answer is queued, so the dialog is cancelled; the zero count below shows that the stores
  // are read only after a file was chosen.
  EXPECT_EQ(h.call("export_data").value(), "null");
  EXPECT_EQ(h.index_reads, 0);
}

TEST(ExportData, UnreadableItemsAreLeftOutAndNamed) {
  Host h;
  auto kept = stored_macro(h.storage(), "kept");
  auto lost = stored_macro(h.storage(), "lost");
  auto script = stored_script(h.storage(), "s");
  // Only the file goes; the index still lists the macro, which is what makes it an unreadable item
  // rather than an absent one.
  fs::remove(h.dir.data() / "macros" / (lost.id + ".json"));
  write_text(h.file("out.json"), "an older file that is replaced whole");
  DiagCapture diag;
  h.shell.queue_dialog_answer(h.file("out.json"));
  auto r = h.call("export_data");
  ASSERT_TRUE(r);
  EXPECT_EQ(json::parse(*r)["macro_count"], 1);
  EXPECT_EQ(json::parse(*r)["script_count"], 1);
  auto back = storage::read_export_bundle(std::string_view(read_text(h.file("out.json"))));
  ASSERT_TRUE(back);
  ASSERT_EQ(back->macros.size(), 1u);
  EXPECT_EQ(back->macros[0], kept);
  EXPECT_EQ(back->scripts[0], script);
  const auto lines = diag.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(lost.id), std::string::npos);

  // The written file passes the import unchanged.
  EXPECT_EQ(h.import(h.file("out.json"), "x").value(), R"({"macro_count":1,"script_count":1,"skipped":0})");
}

TEST(ExportData, FailedWriteKeepsTheOlderBackup) {
  Host h;
  stored_macro(h.storage(), "m");
  write_text(h.file("old.json"), "older backup");
  // A folder sits at the temporary path, so the write fails before the target is touched.
  fs::create_directories(h.file("old.json.tmp"));  // the temporary file cannot be made
  h.shell.queue_dialog_answer(h.file("old.json"));
  auto r = h.call("export_data");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message.find("(os error "), std::string::npos) << r.error().message;
  EXPECT_EQ(read_text(h.file("old.json")), "older backup");

  h.shell.queue_dialog_answer(h.file("missing-folder") / "x.json");
  EXPECT_FALSE(h.call("export_data"));
}

TEST(ImportData, ChecksBeforeAnyChange) {
  Host h;
  auto existing = stored_macro(h.storage(), "existing");
  const auto before = store_view(h.storage());
  // Stored and deleted again: a complete macro whose id is in no index, so the snapshot taken
  // before it still holds.
  auto good = stored_macro(h.storage(), "in-file");
  ASSERT_TRUE(h.storage().macros().delete_file(good.id));

  auto sized = [&](const std::string& name, std::uintmax_t size) {
    // Creates the file empty, as resize_file needs an existing one; the growth reads as zero
    // bytes, which are not JSON.
    std::ofstream(h.file(name)).close();
    // The limit is 50 * 1024 * 1024 = 52428800 bytes. One byte more is refused and reported as
    // 50MB because the size is cut to whole megabytes, and 100000000 bytes gives 95MB. Exactly the
    // limit passes the size check and fails later, in parsing.
    fs::resize_file(h.file(name), size);
    return h.file(name);
  };
  auto with = [&](auto change) {
    auto b = bundle_of({good}, {});
    change(b);
    return write_bundle(h, b);
  };
  auto many = [&](int macros, int scripts) {
    auto b = bundle_of({}, {});
    for (int i = 0; i < macros; ++i) {
      b.macros.push_back(good);
      // Each copy gets its own id, so the count limit is what gets tested and not the check for
      // duplicates.
      b.macros.back().id = storage::new_uuid_v4();
    }
    for (int i = 0; i < scripts; ++i) b.scripts.push_back(storage::new_script_data("s", ""));
    return write_bundle(h, b);
  };
  auto bad_macro_id = [&](std::string id) { return with([id](storage::ExportBundle& b) { b.macros[0].id = id; }); };

  struct Case {
    // A function, not a path, because many cases write the same file name; each makes its file
    // just before it is imported, once per mode.
    std::function<fs::path()> file;
    std::string message;  // a prefix
  };
  const std::string quote = "不正なマクロ ID が含まれています: '";
  const std::vector<Case> cases = {
      {[&] { return h.file("none.json"); }, "ファイル情報の取得に失敗しました"},
      {[&] { return sized("big1", 52428801); }, "ファイルサイズが上限（50MB）を超えています（50MB）"},
      {[&] { return sized("big2", 100000000); }, "ファイルサイズが上限（50MB）を超えています（95MB）"},
      {[&] { return sized("exact", 52428800); }, "ファイルの解析に失敗しました: "},
      {[&] {
         // The byte 0xFF can never occur in UTF-8, so this fails before any JSON is parsed.
         write_text(h.file("t.json"), "\xff");
         return h.file("t.json");
       },
       "stream did not contain valid UTF-8"},
      {[&] {
         // A valid bundle followed by a stray letter: the whole text must be one object, though
         // trailing white space is accepted further down.
         write_text(h.file("t.json"), storage::export_bundle_pretty_text(bundle_of({}, {})) + " x");
         return h.file("t.json");
       },
       "ファイルの解析に失敗しました: "},
      {[&] { return with([](auto& b) { b.app = "Velistra"; }); },
       "このファイルは velistra のバックアップではありません"},
      {[&] { return with([](auto& b) { b.version = 2; }); },
       "バックアップファイルのバージョン (2) がサポートされていません（対応: 1）"},
      {[&] { return many(1001, 0); }, "バックアップに含まれるマクロ数が上限（1000件）を超えています"},
      {[&] { return many(0, 1001); }, "バックアップに含まれるスクリプト数が上限（1000件）を超えています"},
      {[&] { return bad_macro_id("{" + good.id + "}"); }, quote + "{" + good.id + "}'"},
      {[&] { return bad_macro_id(" " + good.id); }, quote + " " + good.id + "'"},
      {[&] { return bad_macro_id("0123456789abcdef0123456789abcdef"); }, quote + "0123456789abcdef0123456789abcdef'"},
      {[&] { return bad_macro_id(good.id + "0"); }, quote + good.id + "0'"},
      {[&] {
         auto b = bundle_of({good}, {storage::new_script_data("s", "")});
         b.scripts[0].id = "x";
         return write_bundle(h, b);
       },
       "不正なスクリプト ID が含まれています: 'x'"},
      // Two items of one id would be stored as one.
      {[&] { return write_bundle(h, bundle_of({good, good}, {})); },
       "同じ ID のマクロが複数含まれています: '" + good.id + "'"},
      {[&] {
         auto one = storage::new_script_data("s", "");
         return write_bundle(h, bundle_of({}, {one, one}));
       },
       "同じ ID のスクリプトが複数含まれています: '"},
      // What creating a script refuses.
      {[&] { return write_bundle(h, bundle_of({}, {storage::new_script_data("big\nname", std::string(524289, 'x'))})); },
       "スクリプトのサイズが上限（512KB）を超えています: 'big\\nname'"},
#ifndef _WIN32
      // No regular file: refused at once, never waited on.
      {[&] {
         // The case runs once for each mode and mkfifo fails on an existing name, so the one from
         // the previous run is removed first. Opening a pipe that has no writer would otherwise
         // block the test.
         fs::remove(h.file("fifo.json"));
         EXPECT_EQ(::mkfifo(h.file("fifo.json").c_str(), 0600), 0);
         return h.file("fifo.json");
       },
       "通常のファイルではありません"},
      {[&] {
         // Removes the link of the previous run, not the device it points to. Reading the device
         // would never reach an end, so its type has to be checked before its content.
         fs::remove(h.file("zero.json"));
         fs::create_symlink("/dev/zero", h.file("zero.json"));
         return h.file("zero.json");
       },
       "通常のファイルではありません"},
#endif
  };
  for (const auto& c : cases) {
    // Both modes run because replace deletes stored items; the unchanged view proves that each
    // check comes before that deletion.
    for (const char* mode : {"replace", "merge"}) {
      auto r = h.import(c.file(), mode);
      ASSERT_FALSE(r) << c.message;
      // rfind from position 0 can match only at the start, so this is a prefix test; some messages
      // end in parser detail or an id that the case does not spell out.
      EXPECT_EQ(r.error().message.rfind(c.message, 0), 0u) << r.error().message;
      EXPECT_EQ(store_view(h.storage()), before) << c.message;
    }
  }
  // Spaces after the object, 1,000 items of each kind and an upper-case id pass.
  write_text(h.file("ok.json"), storage::export_bundle_pretty_text(bundle_of({}, {})) + " \r\n\t");
  EXPECT_EQ(h.import(h.file("ok.json"), "merge").value(), R"({"macro_count":0,"script_count":0,"skipped":0})");
  auto upper = good;
  // The cast to unsigned char is needed because toupper is undefined for negative values.
  for (auto& ch : upper.id) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  EXPECT_TRUE(h.import(write_bundle(h, bundle_of({upper}, {})), "x"));
  EXPECT_TRUE(h.import(many(1000, 1000), "x"));
  // 512 * 1024 = 524288 bytes is the largest script accepted; the refused case above has one byte
  // more.
  EXPECT_TRUE(h.import(write_bundle(h, bundle_of({}, {storage::new_script_data("s", std::string(524288, 'x'))})), "x"));
  EXPECT_EQ(h.call("import_data").error().message,
            "invalid args `mode` for command `import_data`: command import_data missing required key mode");
  // The earlier answers are used up, so this dialog is cancelled and the reply is null, not an
  // error.
  EXPECT_EQ(h.call("import_data", {{"mode", "merge"}}).value(), "null") << "cancelled dialog";
}

TEST(ImportData, MergeSkipsIndexedIdsAndOtherModesOverwrite) {
  Host h;
  auto a = stored_macro(h.storage(), "a");
  auto s = stored_script(h.storage(), "s");
  auto fresh = storage::new_macro_data("fresh");
  auto changed_a = a;
  changed_a.name = "a from file";
  auto file = write_bundle(h, bundle_of({changed_a, fresh}, {s}));

  // The ids of a and s are indexed and skipped, only fresh is saved. The second merge then finds
  // all three indexed.
  EXPECT_EQ(h.import(file, "merge").value(), R"({"macro_count":1,"script_count":0,"skipped":2})");
  EXPECT_EQ(h.storage().macros().load_file(a.id)->name, "a") << "kept";
  EXPECT_EQ(h.storage().macros().load_index()->size(), 2u);
  EXPECT_EQ(h.import(file, "merge").value(), R"({"macro_count":0,"script_count":0,"skipped":3})");

  // Modes are compared with case: "Merge" is not "merge", so it overwrites by id, deletes nothing
  // and skips nothing.
  EXPECT_EQ(h.import(file, "Merge").value(), R"({"macro_count":2,"script_count":1,"skipped":0})");
  EXPECT_EQ(h.storage().macros().load_file(a.id)->name, "a from file");
  EXPECT_EQ(h.storage().macros().load_file(a.id)->created_at, a.created_at) << "stored as read";
}

TEST(ImportData, ReplaceDeletesEverythingIndexed) {
  Host h;
  stored_macro(h.storage(), "old");
  stored_script(h.storage(), "old");
  EXPECT_EQ(h.import(write_bundle(h, bundle_of({}, {})), "replace").value(),
            R"({"macro_count":0,"script_count":0,"skipped":0})");
  EXPECT_TRUE(store_view(h.storage()).empty());

  auto m = storage::new_macro_data("new");
  EXPECT_EQ(h.import(write_bundle(h, bundle_of({m}, {})), "replace").value(),
            R"({"macro_count":1,"script_count":0,"skipped":0})");
  EXPECT_EQ(h.storage().macros().load_index()->at(0).id, m.id);
}

TEST(ImportData, ReplaceRefusedWhenACopyCannotBeTaken) {
  Host h;
  auto gone = stored_macro(h.storage(), "gone");
  stored_macro(h.storage(), "here");
  fs::remove(h.dir.data() / "macros" / (gone.id + ".json"));
  // Compared as raw text, since a store view cannot be taken while one indexed file is missing.
  const auto index = read_text(h.dir.data() / "macros" / "index.json");
  auto r = h.import(write_bundle(h, bundle_of({}, {})), "replace");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "ロールバック用データの取得に失敗しました: マクロファイルの読み込みに失敗: " + gone.id);
  EXPECT_EQ(read_text(h.dir.data() / "macros" / "index.json"), index);
}

TEST(ImportData, ReplaceFailureAtAnyItemRestoresTheStores) {
  // Stored: three macros and two scripts. The file: an overlapping macro, two
  // new macros, an overlapping script and a new one. Saves numbered from 1.
  for (int k = 1; k <= 5; ++k) {
    // A new host for each k starts the save count at zero and gives untouched stores.
    Host h;
    auto m1 = stored_macro(h.storage(), "m1", 1);
    auto m2 = stored_macro(h.storage(), "m2", 2);
    auto m3 = stored_macro(h.storage(), "m3", 3);
    auto s1 = stored_script(h.storage(), "s1");
    auto s2 = stored_script(h.storage(), "s2");
    const auto before = store_view(h.storage());

    auto over = m2;
    over.name = "m2 from file";
    auto n1 = storage::new_macro_data("n1"), n2 = storage::new_macro_data("n2");
    auto over_s = s1;
    over_s.content = "changed";
    auto ns = storage::new_script_data("ns", "");
    // The import saves macros before scripts, each in file order: n1 is save 1, over 2, n2 3,
    // over_s 4 and ns 5. That is why k up to 3 expects the macro message.
    auto file = write_bundle(h, bundle_of({n1, over, n2}, {over_s, ns}));

    DiagCapture diag;
    h.fail_at = k;
    auto r = h.import(file, "replace");
    ASSERT_FALSE(r) << k;
    const std::string cause =
        k <= 3 ? "マクロ一時ファイルの書き込みに失敗しました" : "スクリプト一時ファイルの書き込みに失敗しました";
    EXPECT_EQ(r.error().message, "インポートに失敗しました（元のデータを復元しました）: " + cause) << k;
    // Covers index order as well as content: the overwritten m2 and s1 must be back in their old
    // places and the new items gone.
    EXPECT_EQ(store_view(h.storage()), before) << "failure at save " << k;
    ASSERT_FALSE(diag.lines().empty());
    EXPECT_EQ(diag.lines()[0], "[import_data] インポート失敗。ロールバックを試みます: " + cause);
  }
}

// A folder where an imported item's file goes: its save writes nothing, so
// the roll-back leaves the folder (empty or not) and restores the rest.
TEST(ImportData, RollBackLeavesWhatTheImportDidNotWrite) {
  for (const bool empty : {true, false}) {
    SCOPED_TRACE(empty ? "empty folder" : "folder with a file");
    Host h;
    stored_macro(h.storage(), "kept");
    stored_script(h.storage(), "kept");
    const auto before = store_view(h.storage());
    auto blocked = storage::new_macro_data("blocked");
    const auto folder = h.dir.data() / "macros" / (blocked.id + ".json");
    // The folder has the name the macro's file would get, so the save of the second item fails
    // after the first was already written. It is in no index, so the view ignores it.
    fs::create_directories(folder);
    if (!empty) write_text(folder / "notes.txt", "mine");
    auto r = h.import(write_bundle(h, bundle_of({storage::new_macro_data("first"), blocked}, {})), "replace");
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().message.starts_with("インポートに失敗しました（元のデータを復元しました）: "))
        << r.error().message;
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(empty || read_text(folder / "notes.txt") == "mine");
    EXPECT_EQ(store_view(h.storage()), before);
  }
}

TEST(ImportData, AnUnrestorableCopyIsReportedTruthfully) {
  Host h;
  auto m = stored_macro(h.storage(), "m");
  auto lost = stored_macro(h.storage(), "lost");
  auto file = write_bundle(h, bundle_of({storage::new_macro_data("n")}, {}));
  // This id is not in the imported file, so the refusal can only strike when the roll-back saves
  // the copy again.
  h.refuse_ids = {lost.id};
  DiagCapture diag;
  // Fails the import's one item, which starts the roll-back; m is then restored and lost is
  // refused, giving the count of 1 in the message.
  h.fail_at = 1;
  auto r = h.import(file, "replace");
  ASSERT_FALSE(r);
  EXPECT_EQ(
      r.error().message,
      "インポートに失敗しました（1 件のデータを復元できませんでした）: マクロ一時ファイルの書き込みに失敗しました");
  EXPECT_NE(r.error().message.find("復元できませんでした"), std::string::npos);
  bool named = false;
  for (const auto& line : diag.lines()) named = named || line.find(lost.id) != std::string::npos;
  EXPECT_TRUE(named) << "stderr names the item that was not restored";
  ASSERT_EQ(h.storage().macros().load_index()->size(), 1u);
  EXPECT_EQ(h.storage().macros().load_index()->at(0).id, m.id);
}

TEST(ImportData, MergeFailureKeepsEarlierSaves) {
  Host h;
  auto a = storage::new_macro_data("a"), b = storage::new_macro_data("b");
  // The first macro is saved and the second fails. Merge does not roll back, so the error comes
  // without the restore wording and a stays stored.
  h.fail_at = 2;
  auto r = h.import(write_bundle(h, bundle_of({a, b}, {})), "merge");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "マクロ一時ファイルの書き込みに失敗しました");
  EXPECT_TRUE(h.storage().macros().load_file(a.id));
}

}  // namespace
}  // namespace velistra::commands
