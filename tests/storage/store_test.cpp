// The stores on a temporary data folder.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

#include "core/diag.h"
#include "storage/storage.h"
#include "temp_data_dir.h"
#ifdef _WIN32
#include "support/owner_only.h"
#endif

namespace velistra::storage {
namespace {

using testing::read_text;
using testing::TempDataDir;
using testing::write_text;
namespace fs = std::filesystem;

// Drives the storage layer through its public calls and checks both the returned results and the
// bytes left on disk. Most tests build a fresh temporary data folder, reach the stores through its
// DataFolder, then read, damage or remove files directly to stage what a store must cope with.
// Expected messages and listing order are compared exactly, so a changed wording or sort breaks
// tests here. The threaded tests join their writers before they count what was stored. The
// disk-full tests run in a fixture that mounts a tiny file system over the folder that holds the
// data.
MacroData macro_named(const std::string& name, std::size_t events = 0) {
  MacroData m = new_macro_data(name);
  m.events.assign(events, MacroEvent::Wait{1});
  return m;
}

// Keeps the order of the listing, so comparing the result with a literal list checks the sort as
// well as the contents.
std::vector<std::string> names(const std::vector<MacroMeta>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.name);
  return out;
}

TEST(DataFolder, EachStoreAtItsPlaceOrFailingWithoutAFolder) {
  TempDataDir dir;
  const DataFolder& f = dir.folder();
  EXPECT_EQ(*f.root(), dir.data());
  EXPECT_EQ(*f.macros().dir(), dir.data() / "macros");
  EXPECT_EQ(*f.scripts().dir(), dir.data() / "scripts");
  EXPECT_EQ(*f.settings().path(), dir.data() / "settings.json");
  EXPECT_EQ(*f.schedules().path(), dir.data() / "schedules.json");
  EXPECT_EQ(*f.log().path(), dir.data() / "execution_log.json");
  EXPECT_EQ(*f.images().dir(), dir.data() / "images");
  EXPECT_EQ(*f.images().path_of("my image"), dir.data() / "images" / "my image.png");
  EXPECT_EQ(*f.mcp_token_path(), dir.data() / "mcp-token.txt");

  // Without a data folder every store gives the failure it was made with, at
  // each call, and there is no token file.
  const DataFolder none(fail(std::string(kNoDataDirText)));
  // The image name "x" is a valid one, so path_of fails here for want of a folder and not because
  // of the name.
  for (const auto& r : {none.root(), none.macros().dir(), none.scripts().dir(), none.settings().path(),
                        none.schedules().path(), none.log().path(), none.images().dir(), none.images().path_of("x")}) {
    // ASSERT rather than EXPECT: error() may be read only from a result that holds no value, so
    // the test has to stop here if one does.
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "設定ディレクトリが取得できませんでした");
  }
  EXPECT_FALSE(none.mcp_token_path());
  // Both records carry freshly made, well-formed ids. The calls below therefore get past the id
  // check and fail with the folder's message, which is the one compared.
  MacroData m = macro_named("m");
  ScriptData s = new_script_data("s", "WAIT 1");
  const std::vector<Status> failures = {
      none.macros().save_file(m),
      none.scripts().save_file(s),
      none.macros().delete_file(m.id),
      none.macros().reconcile(),
      none.settings().save(AppSettings{}),
      none.schedules().save({}),
      none.log().append(new_log_entry("x", "macro", "ok")),
      none.log().clear(),
      none.images().save("t", "png"),
  };
  for (const auto& r : failures) {
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "設定ディレクトリが取得できませんでした");
  }
  // The loads return different value types, so they can't join the list of Status above and are
  // checked one by one.
  EXPECT_EQ(none.macros().load_index().error().message, "設定ディレクトリが取得できませんでした");
  EXPECT_EQ(none.scripts().load_file(s.id).error().message, "設定ディレクトリが取得できませんでした");
  EXPECT_EQ(none.settings().load().error().message, "設定ディレクトリが取得できませんでした");
  EXPECT_EQ(none.schedules().load().error().message, "設定ディレクトリが取得できませんでした");
  EXPECT_EQ(none.log().load().error().message, "設定ディレクトリが取得できませんでした");
  EXPECT_EQ(none.images().read("t").error().message, "設定ディレクトリが取得できませんでした");
  EXPECT_EQ(none.images().list().error().message, "設定ディレクトリが取得できませんでした");
}

// Two data folders in one process: each store has its own folder and its own
// lock, so neither sees the other's items, and saves that race on both keep
// every item of each.
TEST(DataFolder, TwoFoldersInOneProcessDoNotSeeEachOther) {
  // Both folders stay alive for the whole test, so any state shared through the process rather
  // than held by a DataFolder would show up as items crossing over.
  TempDataDir one, two;
  MacroData mine = macro_named("only in one");
  ASSERT_TRUE(one.folder().macros().save_file(mine));
  EXPECT_EQ(names(*one.folder().macros().load_index()), std::vector<std::string>{"only in one"});
  EXPECT_TRUE(two.folder().macros().load_index()->empty());
  EXPECT_FALSE(two.folder().macros().load_file(mine.id));
  EXPECT_FALSE(fs::exists(two.data() / "macros" / (mine.id + ".json")));

  // Two writers per folder with ten saves each give 20 new macros in each folder, on top of the
  // one saved in the first folder above.
  constexpr int kEach = 10;
  std::vector<std::thread> writers;
  for (const TempDataDir* dir : {&one, &two}) {
    for (int w = 0; w < 2; ++w) {
      // The pointer is captured by value because the loop moves it on to the second folder while
      // the first threads are still running.
      writers.emplace_back([dir] {
        for (int i = 0; i < kEach; ++i) {
          // The macro is named after the folder it is meant for, so one that landed in the other
          // folder's index is recognised by its name below.
          MacroData m = macro_named(dir->data().string());
          EXPECT_TRUE(dir->folder().macros().save_file(m));
        }
      });
    }
  }
  for (auto& t : writers) t.join();
  for (const TempDataDir* dir : {&one, &two}) {
    const auto index = *dir->folder().macros().load_index();
    // The first folder also holds the macro saved before the threads started: 2 * 10 + 1 = 21
    // entries there, and 20 in the second. A smaller count means that one save read the index
    // before another had written it and then overwrote that entry.
    const std::size_t expected = 2 * kEach + (dir == &one ? 1 : 0);
    EXPECT_EQ(index.size(), expected);
    for (const auto& e : index) {
      if (e.id != mine.id) {
        EXPECT_EQ(e.name, dir->data().string());
      }
    }
  }
}

// A data folder whose own path is not ASCII (a user named in Japanese):
// every store writes and finds its files there, under the same names on disk.
TEST(DataFolder, AFolderNamedOutsideAsciiHoldsEveryStore) {
  TempDataDir dir;
  // The u8 literal makes the path from UTF-8 on each platform. A plain narrow string would be read
  // in the active code page on Windows and could name a different folder. The folder is not
  // created here, so the first save has to make the whole chain.
  const fs::path root = dir.root() / fs::path(u8"ユーザー") / "velistra";
  const DataFolder f(root);
  MacroData m = macro_named("m");
  ASSERT_TRUE(f.macros().save_file(m));
  ASSERT_TRUE(f.settings().save(AppSettings{}));
  ASSERT_TRUE(f.log().append(new_log_entry("x", "macro", "ok")));
  // The image name is passed as a plain string and the file is looked up below through a u8 path,
  // so the two agree only if the store takes names as UTF-8. The content starts with a byte that
  // is not valid UTF-8 on its own, and it must come back unchanged.
  ASSERT_TRUE(f.images().save("画像", "\x89PNG"));
  EXPECT_TRUE(fs::is_regular_file(root / "macros" / (m.id + ".json")));
  EXPECT_TRUE(fs::is_regular_file(root / "macros" / "index.json"));
  EXPECT_TRUE(fs::is_regular_file(root / "settings.json"));
  EXPECT_TRUE(fs::is_regular_file(root / "execution_log.json"));
  EXPECT_TRUE(fs::is_regular_file(root / "images" / fs::path(u8"画像.png")));
  EXPECT_EQ(names(*f.macros().load_index()), std::vector<std::string>{"m"});
  EXPECT_EQ(f.log().load()->size(), 1u);
  EXPECT_EQ(*f.images().read("画像"), "\x89PNG");
  EXPECT_EQ(*f.images().list(), (std::vector<TemplateImage>{{"画像", "画像.png"}}));
}

TEST(DataFolder, TemplateImageNames) {
  TempDataDir dir;
  // The name with a NUL needs its length given, since the constructor from a C string would stop
  // at the NUL and leave the valid name "a". The backslash and "C:x" are refused on each platform,
  // not only where they have a meaning in paths.
  for (const std::string& bad :
       std::vector<std::string>{"", "a/b", "a\\b", "C:x", "..x", std::string("a\0b", 3), "tab\there"}) {
    auto p = dir.folder().images().path_of(bad);
    ASSERT_FALSE(p) << bad;
    EXPECT_EQ(p.error().message, "無効な画像名: '" + bad + "' （パス区切り文字や '..' は使用できません）");
  }
  EXPECT_EQ(dir.folder().images().read("missing").error().message, "画像 'missing' が見つかりません");
  // A folder whose name looks like an image: reading it answers "not found", yet the listing
  // further down still names it, because the listing goes by the file name alone.
  fs::create_directories(dir.data() / "images" / "folder.png");
  EXPECT_EQ(dir.folder().images().read("folder").error().message, "画像 'folder' が見つかりません");
  ASSERT_TRUE(dir.folder().images().save("ボタン", "\x89PNG bytes"));
  EXPECT_EQ(*dir.folder().images().read("ボタン"), "\x89PNG bytes");
  // Three files put there directly, past the store. The extension must be lower case to be listed,
  // so "A.PNG" is left out, and ".png" is left out because nothing stands before the extension.
  write_text(dir.data() / "images" / "A.PNG", "x");
  write_text(dir.data() / "images" / ".png", "x");
  write_text(dir.data() / "images" / "b.png", "x");
  // The result is sorted by name and not by creation: "b" was written last and comes first, and
  // the Japanese name follows the ASCII ones.
  EXPECT_EQ(*dir.folder().images().list(),
            (std::vector<TemplateImage>{{"b", "b.png"}, {"folder", "folder.png"}, {"ボタン", "ボタン.png"}}));
}

// Whoever writes (a page, an MCP client, the scheduler, an import), each
// change that was stored is told once, and nothing that failed is.
TEST(DataFolder, EveryStoredChangeIsToldOnceAndNoFailure) {
  TempDataDir dir;
  const DataFolder& f = dir.folder();
  std::vector<std::string> told;
  // The listener is called during the store call itself, since each step below compares what was
  // told right after the call returns.
  f.changes().listen([&](StoreKind kind) { told.emplace_back(store_name(kind)); });
  MacroData m = macro_named("m");
  ScriptData s = new_script_data("s", "WAIT 1");
  // The steps share one macro and one script and run in order: the update needs the save before
  // it, and the refused update near the end needs the earlier delete. Each function returns true
  // when the call went as expected, so refusals are negated. Removing an image that isn't there
  // succeeds but changes nothing, which is why it expects no notice.
  const std::vector<std::pair<std::string, std::function<bool()>>> steps = {
      {"macros", [&] { return f.macros().save_file(m).has_value(); }},
      {"macros",
       [&] {
         return f.macros()
             .update_file(m.id,
                          [](MacroData& d) -> Status {
                            d.name = "n";
                            return {};
                          })
             .has_value();
       }},
      {"scripts", [&] { return f.scripts().save_file(s).has_value(); }},
      {"scripts", [&] { return f.scripts().delete_file(s.id).has_value(); }},
      {"macros", [&] { return f.macros().delete_file(m.id).has_value(); }},
      {"schedules", [&] { return f.schedules().save({}).has_value(); }},
      {"images", [&] { return f.images().save("t", "png").has_value(); }},
      {"images", [&] { return f.images().remove("t").has_value(); }},
      // Not a store the windows follow, and refusals: nothing is told.
      {"", [&] { return f.settings().save(AppSettings{}).has_value(); }},
      {"", [&] { return f.log().append(new_log_entry("x", "macro", "ok")).has_value(); }},
      {"", [&] { return !f.macros().update_file(m.id, [](MacroData&) -> Status { return {}; }); }},
      {"", [&] { return !f.macros().delete_file("not an id"); }},
      {"", [&] { return !f.images().save("a/b", "png"); }},
      {"", [&] { return f.images().remove("missing").has_value(); }},
  };
  for (const auto& [kind, step] : steps) {
    // Emptied before each step, so that a notice left from the step before can't stand in for one
    // that was not sent.
    told.clear();
    ASSERT_TRUE(step()) << kind;
    // Comparing the whole list catches a wrong store name, a notice that was not sent and one sent
    // twice.
    EXPECT_EQ(told, kind.empty() ? std::vector<std::string>{} : std::vector<std::string>{kind});
  }
  // Here remove reports a failure, unlike for an absent name, because something does exist under
  // the image's file name but is not an image file that can be deleted.
  fs::create_directories(dir.data() / "images" / "folder.png");
  told.clear();
  EXPECT_EQ(f.images().remove("folder").error().message, "画像の削除に失敗しました");
  EXPECT_TRUE(told.empty());
  // Without a listener the stores write as before.
  f.changes().listen(nullptr);
  EXPECT_TRUE(f.schedules().save({}));
}

TEST(AtomicWrite, TempBesideTargetAndRenameFailures) {
  TempDataDir dir;
  fs::create_directories(dir.data());
  const auto target = dir.data() / "index.json";
  EXPECT_EQ(temp_path_for(target), dir.data() / "index.json.tmp");
  // A temporary file from an earlier write must not block the next one. Its name is fixed by the
  // target, so it is written over and then renamed away.
  write_text(dir.data() / "index.json.tmp", "leftover from an interrupted write");
  // The third argument holds the text for a failed write, the text for a failed rename, and a flag
  // that picks how a failed rename is reported. The two styles are compared below.
  ASSERT_TRUE(atomic_write_json(target, "{}", {"w", "r: {}", true}));
  EXPECT_EQ(read_text(target), "{}");
  EXPECT_FALSE(fs::exists(dir.data() / "index.json.tmp"));

  // A target that cannot be replaced: a folder holding a file.
  const auto blocked = dir.data() / "blocked.json";
  // write_text makes the parent folders, so this turns "blocked.json" into a folder with a file in
  // it. Writing the temporary file beside it still works, and only the rename onto it fails.
  write_text(blocked / "inner", "x");
  auto store_style =
      atomic_write_json(blocked, "[]", {"w", "マクロファイルのアトミック書き込みに失敗しました: {}", true});
  EXPECT_EQ(read_text(blocked / "inner"), "x") << "what the folder held is kept";
  ASSERT_FALSE(store_style);
  EXPECT_TRUE(store_style.error().message.starts_with("マクロファイルのアトミック書き込みに失敗しました: "));
  // With the flag set, the system's error text takes the place of "{}" in the message. No separate
  // cause is attached, and the temporary file is removed.
  EXPECT_NE(store_style.error().message.find("(os error "), std::string::npos);
  EXPECT_FALSE(store_style.error().cause);
  EXPECT_FALSE(fs::exists(dir.data() / "blocked.json.tmp"));
  // With the flag clear, the message is given as it stands, the system's error goes into the
  // cause, and the temporary file stays behind with the full text.
  auto file_style = atomic_write_json(blocked, "[]", {"w", "設定ファイルのアトミック書き込みに失敗しました", false});
  ASSERT_FALSE(file_style);
  EXPECT_EQ(file_style.error().message, "設定ファイルのアトミック書き込みに失敗しました");
  ASSERT_TRUE(file_style.error().cause);
  EXPECT_EQ(read_text(dir.data() / "blocked.json.tmp"), "[]");

  // The parent folder doesn't exist, so the temporary file can't even be opened. This is the write
  // failure and not the rename failure: the message is the first text, and the system's error is
  // in the cause although the flag is set.
  auto no_folder = atomic_write_json(dir.data() / "none" / "x.json", "[]", {"一時ファイル", "r", true});
  ASSERT_FALSE(no_folder);
  EXPECT_EQ(no_folder.error().message, "一時ファイル");
#ifdef _WIN32
  constexpr const char* kNoFolderCode = "(os error 3)";  // ERROR_PATH_NOT_FOUND
#else
  constexpr const char* kNoFolderCode = "(os error 2)";  // ENOENT
#endif
  EXPECT_NE(no_folder.error().cause->message.find(kNoFolderCode), std::string::npos)
      << no_folder.error().cause->message;
}

TEST(MacroStore, IndexNewestFirstAndStableOrder) {
  TempDataDir dir;
  // A listing on a fresh folder creates the folder and writes nothing.
  EXPECT_TRUE(dir.folder().macros().load_index()->empty());
  EXPECT_TRUE(fs::is_directory(dir.data() / "macros"));
  EXPECT_FALSE(fs::exists(dir.data() / "macros" / "index.json"));

  // Only "a" has events, so the count read back from the index below must come from the record and
  // not from a default.
  MacroData a = macro_named("a", 2), b = macro_named("b"), c = macro_named("c");
  ASSERT_TRUE(dir.folder().macros().save_file(a));
  // Read from the file itself and not through the listing, to see what is stored on disk,
  // including the version.
  auto first = parse_macro_index(read_text(dir.data() / "macros" / "index.json"));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->version, 1u);
  EXPECT_EQ(first->entries.at(0).event_count, 2u);
  ASSERT_TRUE(dir.folder().macros().save_file(b));
  ASSERT_TRUE(dir.folder().macros().save_file(c));
  EXPECT_EQ(names(*dir.folder().macros().load_index()), (std::vector<std::string>{"c", "b", "a"}));
  // Saving stamps the record that was passed in. Without a later time the renamed macro would stay
  // at the end instead of moving to the front.
  const Timestamp before = a.updated_at;
  a.name = "a2";
  ASSERT_TRUE(dir.folder().macros().save_file(a));
  EXPECT_GT(a.updated_at, before);  // the caller's record carries the new time
  EXPECT_EQ(names(*dir.folder().macros().load_index()), (std::vector<std::string>{"a2", "c", "b"}));
  EXPECT_EQ(*dir.folder().macros().load_file(a.id), a);

  // Equal times keep their order through later saves; version 2 is kept.
  MacroIndex index = *dir.folder().macros().load_index_lenient(dir.data() / "macros");
  index.version = 2;
  // With all times equal, only a stable sort keeps a2, c, b in this order once the new macro has
  // been added in front of them.
  for (auto& e : index.entries) e.updated_at = Timestamp{1, 0};
  // Writes the index directly, without touching a macro file or a time. This is how the tests
  // stage an index that ordinary saves would not produce.
  ASSERT_TRUE(dir.folder().macros().save_index(dir.data() / "macros", index));
  MacroData d = macro_named("d");
  ASSERT_TRUE(dir.folder().macros().save_file(d));
  EXPECT_EQ(names(*dir.folder().macros().load_index()), (std::vector<std::string>{"d", "a2", "c", "b"}));
  EXPECT_EQ(dir.folder().macros().load_index_lenient(dir.data() / "macros")->version, 2u);

  // A delete removes every entry of the id and keeps the rest in order.
  ASSERT_TRUE(dir.folder().macros().delete_file(c.id));
  EXPECT_EQ(names(*dir.folder().macros().load_index()), (std::vector<std::string>{"d", "a2", "b"}));
  EXPECT_FALSE(fs::exists(dir.data() / "macros" / (c.id + ".json")));
  // The file already gone: the entry still goes.
  fs::remove(dir.data() / "macros" / (b.id + ".json"));
  ASSERT_TRUE(dir.folder().macros().delete_file(b.id));
  EXPECT_EQ(names(*dir.folder().macros().load_index()), (std::vector<std::string>{"d", "a2"}));
  // The id is well formed but its file is gone, so this is the read failure with the id appended
  // to the message.
  EXPECT_EQ(dir.folder().macros().load_file(b.id).error().message, "マクロファイルの読み込みに失敗: " + b.id);
}

TEST(MacroStore, RepeatedIdsAndFilesNamedOtherwise) {
  TempDataDir dir;
  MacroData a = macro_named("a"), b = macro_named("b");
  ASSERT_TRUE(dir.folder().macros().save_file(a));
  ASSERT_TRUE(dir.folder().macros().save_file(b));
  // The listing is newest first: b, a. The last entry is therefore "a", and pushing it again gives
  // b, a, a.
  MacroIndex index = *dir.folder().macros().load_index_lenient(dir.data() / "macros");
  index.entries.push_back(index.entries.back());  // "a" twice
  ASSERT_TRUE(dir.folder().macros().save_index(dir.data() / "macros", index));
  a.name = "a2";
  ASSERT_TRUE(dir.folder().macros().save_file(a));  // replaces the first entry only
  // Saving turns b, a, a into b, a2, a, and the new time then moves a2 to the front: a2, b, a. The
  // second entry keeps its old name, which shows that it was not touched.
  EXPECT_EQ(names(*dir.folder().macros().load_index()), (std::vector<std::string>{"a2", "b", "a"}));
  ASSERT_TRUE(dir.folder().macros().delete_file(a.id));  // removes both
  EXPECT_EQ(names(*dir.folder().macros().load_index()), (std::vector<std::string>{"b"}));

  // A file whose "id" differs from its name loads; saving writes the record's own file.
  const std::string other = new_uuid_v4();
  // Two file names now hold the same record. Loading goes by the file name asked for, and the id
  // inside is returned as it is.
  fs::copy_file(dir.data() / "macros" / (b.id + ".json"), dir.data() / "macros" / (other + ".json"));
  auto loaded = dir.folder().macros().load_file(other);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->id, b.id);
}

TEST(MacroStore, DamagedIndexIsRebuiltFromTheMacroFiles) {
  TempDataDir dir;
  MacroData a = macro_named("a", 1), b = macro_named("b", 2);
  ASSERT_TRUE(dir.folder().macros().save_file(a));
  ASSERT_TRUE(dir.folder().macros().save_file(b));
  // A well-formed file name with contents that are no macro. The rebuilds below must pass over it,
  // since one bad file must not keep the others out of the index.
  write_text(dir.data() / "macros" / (new_uuid_v4() + ".json"), "not a macro");
  // The text breaks off right after the bracket, which is its 27th character, hence column 27 in
  // the cause checked below.
  write_text(dir.data() / "macros" / "index.json", "{\"version\": 1, \"entries\": [");

  // A listing only reports the damage and repairs nothing. The rebuild comes with the next change.
  auto listing = dir.folder().macros().load_index();
  ASSERT_FALSE(listing);
  EXPECT_EQ(listing.error().message, "インデックスファイルの解析に失敗しました");
  EXPECT_EQ(listing.error().cause->message, "EOF while parsing a list at line 1 column 27");

  // Set up after the failed listing, so the single line counted below comes from the save alone.
  DiagCapture diag;
  MacroData c = macro_named("c");
  ASSERT_TRUE(dir.folder().macros().save_file(c));
  ASSERT_EQ(diag.lines().size(), 1u);
  EXPECT_TRUE(diag.lines()[0].starts_with("[macro_store] インデックスファイルの解析に失敗しました。"));
  // "b" and "a" come back from their own files with their stored times, so the order is the same
  // as before the damage.
  EXPECT_EQ(names(*dir.folder().macros().load_index()), (std::vector<std::string>{"c", "b", "a"}));

  // The same through a delete.
  write_text(dir.data() / "macros" / "index.json", "garbage");
  // The index is rebuilt as part of the delete, and the deleted macro must not come back through
  // that rebuild even though its file was there when the delete began.
  ASSERT_TRUE(dir.folder().macros().delete_file(a.id));
  EXPECT_EQ(names(*dir.folder().macros().load_index()), (std::vector<std::string>{"c", "b"}));

  // Bytes that are not UTF-8 are damage too: listed as such, rebuilt by the
  // next change and by the start-up's reconciling.
  const std::string not_utf8 = "{\"version\":1,\"entries\":[],\"x\":\"\xff\"}";
  write_text(dir.data() / "macros" / "index.json", not_utf8);
  EXPECT_EQ(dir.folder().macros().load_index().error().message, "インデックスファイルの解析に失敗しました");
  MacroData d = macro_named("d");
  ASSERT_TRUE(dir.folder().macros().save_file(d));
  EXPECT_EQ(names(*dir.folder().macros().load_index()), (std::vector<std::string>{"d", "c", "b"}));
  write_text(dir.data() / "macros" / "index.json", not_utf8);
  ASSERT_TRUE(dir.folder().macros().reconcile());
  EXPECT_EQ(names(*dir.folder().macros().load_index()), (std::vector<std::string>{"d", "c", "b"}));
}

// A missing index is rebuilt on the next save, silently. One that exists but
// cannot be read (a folder, a FIFO) fails the save with the read failure and
// is left as it is, and so is the item.
TEST(MacroStore, MissingIndexIsRebuiltUnreadableOneFailsTheChange) {
  // The error field has three meanings: an empty text expects success, a text is compared exactly,
  // and a null pointer expects a failure without comparing its message.
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> spoil;  // given the index's path
    const char* error;                           // empty: the save succeeds
  };
  const Case cases[] = {
      {"missing", [](const fs::path& p) { fs::remove(p); }, ""},
#ifndef _WIN32
      {"a FIFO",
       [](const fs::path& p) {
         fs::remove(p);
         // A fatal failure inside this lambda returns from the lambda only, not from the test.
         // Opening a FIFO for reading waits for a writer, so a store that opened it without
         // checking its type first could hang the test.
         ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0);
       },
       "通常のファイルではありません"},
#endif
      {"a folder",
       [](const fs::path& p) {
         fs::remove(p);
         // The child makes the folder non-empty, so neither a plain remove nor a rename over it
         // can clear it out of the way.
         fs::create_directories(p / "x");
       },
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDataDir dir;
    MacroData a = macro_named("a");
    ASSERT_TRUE(dir.folder().macros().save_file(a));
    const auto index = dir.data() / "macros" / "index.json";
    c.spoil(index);
    // The contents are read only from a regular file: reading the FIFO could block, and a folder
    // has no text. The file type is noted as well, because both of these cases give an empty text.
    const std::string before = fs::is_regular_file(index) ? read_text(index) : "";
    const auto kind = fs::status(index).type();
    DiagCapture diag;
    MacroData b = macro_named("b");
    auto saved = dir.folder().macros().save_file(b);
    // Silent in all the cases: a missing index is normal enough not to be reported, and a refused
    // one is told through the result.
    EXPECT_TRUE(diag.lines().empty());
    if (c.error && !*c.error) {
      ASSERT_TRUE(saved);
      EXPECT_EQ(names(*dir.folder().macros().load_index()), (std::vector<std::string>{"b", "a"}));
      continue;
    }
    ASSERT_FALSE(saved);
    if (c.error) {
      EXPECT_EQ(saved.error().message, c.error);
    }
    // The save has to find out about the index before it leaves a new item behind. Otherwise the
    // caller would be told of a failure while the macro's file is there.
    EXPECT_FALSE(fs::exists(dir.data() / "macros" / (b.id + ".json")));
    // The delete is refused too, and the file it was to remove must survive, or its entry could no
    // longer be brought in line.
    EXPECT_FALSE(dir.folder().macros().delete_file(a.id));
    EXPECT_TRUE(fs::exists(dir.data() / "macros" / (a.id + ".json")));
    EXPECT_FALSE(dir.folder().macros().reconcile());
    EXPECT_EQ(fs::is_regular_file(index) ? read_text(index) : "", before);
    EXPECT_EQ(fs::status(index).type(), kind);
  }
}

// After kills during saves: item files without an entry, an entry without a
// file, one refreshed on disk but not in the index, and temporary files.
TEST(MacroStore, StartUpReconcilesTheIndexWithTheFiles) {
  TempDataDir dir;
  MacroData kept = macro_named("kept"), gone = macro_named("gone"), renamed = macro_named("old name");
  MacroData unlisted = macro_named("unlisted", 3), damaged = macro_named("damaged");
  for (MacroData* m : {&kept, &gone, &renamed, &damaged}) ASSERT_TRUE(dir.folder().macros().save_file(*m));
  const auto folder = dir.data() / "macros";
  // A copy of the index while it lists damaged, old name, gone and kept. Putting it back later
  // undoes the index side of the two saves that follow but leaves their files in place.
  const std::string before = read_text(folder / "index.json");
  ASSERT_TRUE(dir.folder().macros().save_file(unlisted));
  renamed.name = "new name";
  ASSERT_TRUE(dir.folder().macros().save_file(renamed));
  write_text(folder / "index.json", before);  // as if both index updates were lost
  fs::remove(folder / (gone.id + ".json"));
  write_text(folder / (damaged.id + ".json"), "{");  // still listed: its entry is all that names it
  write_text(folder / (kept.id + ".json.tmp"), "half");
  write_text(folder / "index.json.tmp", "half");

  DiagCapture diag;
  ASSERT_TRUE(dir.folder().macros().reconcile());
  // "new name" was saved last and "unlisted" just before it, so their files carry the latest times
  // and lead. "damaged" keeps its old entry, and "gone" is dropped because its file is missing.
  EXPECT_EQ(names(*dir.folder().macros().load_index()),
            (std::vector<std::string>{"new name", "unlisted", "damaged", "kept"}));
  EXPECT_EQ((*dir.folder().macros().load_index())[1].event_count, 3u);
  EXPECT_FALSE(fs::exists(folder / (kept.id + ".json.tmp")));
  EXPECT_FALSE(fs::exists(folder / "index.json.tmp"));
  // One summary line for the whole run: "unlisted" added, "gone" removed, the renamed macro
  // updated and two temporary files deleted. The damaged macro is in none of these counts.
  ASSERT_EQ(diag.lines().size(), 1u);
  EXPECT_EQ(diag.lines()[0],
            "[macro_store] インデックスをマクロファイルと照合しました（追加 1 件、削除 1 件、更新 1 "
            "件、一時ファイル削除 2 件）。");

  // In line: nothing to say, nothing written.
  const auto stamp = fs::last_write_time(folder / "index.json");
  ASSERT_TRUE(dir.folder().macros().reconcile());
  EXPECT_EQ(diag.lines().size(), 1u) << diag.lines().back();
  EXPECT_EQ(fs::last_write_time(folder / "index.json"), stamp);

  // A damaged index is rebuilt from the files, and the line names it.
  write_text(folder / "index.json", "[{");
  ASSERT_TRUE(dir.folder().macros().reconcile());
  EXPECT_EQ(names(*dir.folder().macros().load_index()), (std::vector<std::string>{"new name", "unlisted", "kept"}));
  EXPECT_NE(diag.lines().back().find((folder / "index.json").string() + " を再構築"), std::string::npos);

  // The script store does the same.
  ScriptData s = new_script_data("s", "WAIT 1");
  ASSERT_TRUE(dir.folder().scripts().save_file(s));
  fs::remove(dir.data() / "scripts" / "index.json");
  ASSERT_TRUE(dir.folder().scripts().reconcile());
  ASSERT_EQ(dir.folder().scripts().load_index()->size(), 1u);
  EXPECT_EQ(dir.folder().scripts().load_index()->front().name, "s");
}

TEST(MacroStore, IdsAreCheckedBeforeAnyFileAccess) {
  TempDataDir dir;
  // An id becomes part of a file name, so one with path parts could reach outside the store's
  // folder, and an empty one would name no item.
  for (const char* bad : {"../x", "", "../../etc/passwd"}) {
    EXPECT_FALSE(dir.folder().macros().load_file(bad));
    EXPECT_FALSE(dir.folder().macros().delete_file(bad));
    EXPECT_FALSE(dir.folder().scripts().load_file(bad));
    EXPECT_FALSE(dir.folder().scripts().delete_file(bad));
    MacroData m = new_macro_data("x");
    m.id = bad;
    EXPECT_FALSE(dir.folder().macros().save_file(m));
    EXPECT_FALSE(dir.folder().macros().update_file(bad, [](MacroData&) -> Status { return {}; }));
  }
  // Even a listing creates the store's folder, so the data folder not being there shows that these
  // calls were refused before they got that far.
  EXPECT_FALSE(fs::exists(dir.data()));
}

TEST(MacroStore, ConcurrentSavesAndEditsLoseNothing) {
  TempDataDir dir;
  std::vector<std::thread> threads;
  std::vector<MacroData> macros;
  // The vector is filled completely before a thread takes a reference into it, since growing it
  // could move the elements.
  for (int i = 0; i < 16; ++i) macros.push_back(macro_named("m" + std::to_string(i)));
  for (auto& m : macros) threads.emplace_back([&m, &dir] { EXPECT_TRUE(dir.folder().macros().save_file(m)); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(dir.folder().macros().load_index()->size(), 16u);

  threads.clear();
  const std::string id = macros[0].id;
  for (int i = 0; i < 16; ++i) {
    threads.emplace_back([&id, i, &dir] {
      auto r = dir.folder().macros().update_file(id, [i](MacroData& m) -> Status {
        // Each edit appends to what it loaded. The 16 events are all there only if loading,
        // changing and saving happen as one step per call, for two edits starting from the same
        // state would lose one event.
        m.events.push_back(MacroEvent::Wait{static_cast<std::uint64_t>(i)});
        return {};
      });
      EXPECT_TRUE(r);
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(dir.folder().macros().load_file(id)->events.size(), 16u);
  // The edited macro has the latest time and so comes first. Its entry must show the count of the
  // last edit and not of one that finished earlier.
  EXPECT_EQ(dir.folder().macros().load_index()->front().event_count, 16u);
  // A refused change saves nothing.
  auto refused = dir.folder().macros().update_file(id, [](MacroData& m) -> Status {
    // The callback works on a loaded copy, so clearing the events has no effect on the file once
    // the callback returns a failure.
    m.events.clear();
    return fail("拒否");
  });
  EXPECT_EQ(refused.error().message, "拒否");
  EXPECT_EQ(dir.folder().macros().load_file(id)->events.size(), 16u);
}

// Four writers save one script 200 times each, with creates mixed in, while
// readers load it and list the store: every read sees a whole file, old or
// new, and every save succeeds.
TEST(ScriptStore, ConcurrentSavesOfOneScriptNeverHideItFromReaders) {
  TempDataDir dir;
  const auto& scripts = dir.folder().scripts();
  ScriptData s = new_script_data("shared", "WAIT 0");
  ASSERT_TRUE(scripts.save_file(s));
  // The writers' count tells the readers when to stop. It is atomic because the readers poll it
  // without a lock.
  std::atomic<int> failures{0}, writers_left{4};
  std::vector<std::string> errors;
  std::mutex errors_lock;
  // Counts each failure but keeps only the first five texts, so that a broken store doesn't flood
  // the output. The vector needs the mutex because writers and readers both report here.
  auto failed = [&](const std::string& what) {
    ++failures;
    std::lock_guard lock(errors_lock);
    if (errors.size() < 5) errors.push_back(what);
  };
  std::vector<std::thread> threads;
  for (int w = 0; w < 4; ++w) {
    threads.emplace_back([&, w] {
      for (int i = 0; i < 200; ++i) {
        auto r = scripts.update_file(s.id, [&](ScriptData& d) -> Status {
          // The number differs for each writer and step, for example 2005 for writer 2 at step 5,
          // so each save really changes the contents.
          d.content = "WAIT " + std::to_string(w * 1000 + i);
          return {};
        });
        if (!r) failed("update: " + r.error().message);
        // True for i = 0, 20, ... 180, which makes 10 new scripts per writer and 40 in all. These
        // saves add entries to the index while the edits are replacing one.
        if (i % 20 == 0) {
          ScriptData other = new_script_data("other", "WAIT 1");
          if (auto ok = scripts.save_file(other); !ok) failed("create: " + ok.error().message);
        }
      }
      --writers_left;
    });
  }
  for (int r = 0; r < 2; ++r) {
    threads.emplace_back([&] {
      while (writers_left > 0) {
        // The file and the index are read separately, so each is checked on its own: the text must
        // have its prefix, and the shared script must be listed at each moment.
        auto loaded = scripts.load_file(s.id);
        if (!loaded)
          failed("load: " + loaded.error().message);
        else if (!loaded->content.starts_with("WAIT "))
          failed("load: " + loaded->content);
        auto listed = scripts.load_index();
        if (!listed)
          failed("list: " + listed.error().message);
        else if (std::none_of(listed->begin(), listed->end(), [&](const ScriptMeta& m) { return m.id == s.id; }))
          failed("list: the script is missing");
      }
    });
  }
  // After the joins no other thread uses the error list, so it is read below without the lock.
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0) << (errors.empty() ? "" : errors.front());
  // The shared script plus 4 * 10 created ones: 41.
  EXPECT_EQ(scripts.load_index()->size(), 1u + 4 * 10);
}

TEST(ScriptStore, TwinOfTheMacroStore) {
  TempDataDir dir;
  EXPECT_TRUE(dir.folder().scripts().load_index()->empty());
  ScriptData s = new_script_data("s", "WAIT 1");
  ASSERT_TRUE(dir.folder().scripts().save_file(s));
  // The whole file is compared as text, so the order of the keys, the indent of two spaces, the
  // explicit null for no folder and the lack of a final newline are all part of the format.
  EXPECT_EQ(read_text(dir.data() / "scripts" / "index.json"), "{\n  \"entries\": [\n    {\n      \"id\": \"" + s.id +
                                                                  "\",\n      \"name\": \"s\",\n"
                                                                  "      \"updated_at\": \"" +
                                                                  format_rfc3339(s.updated_at) +
                                                                  "\",\n      \"folder\": null\n    }\n  ]\n}");
  write_text(dir.data() / "scripts" / "index.json", "{");
  EXPECT_EQ(dir.folder().scripts().load_index().error().message, "スクリプトインデックスの解析に失敗しました");
  DiagCapture diag;
  ScriptData t = new_script_data("t", "");
  ASSERT_TRUE(dir.folder().scripts().save_file(t));
  ASSERT_EQ(diag.lines().size(), 1u);
  EXPECT_TRUE(diag.lines()[0].starts_with("[script_store] インデックスファイルの解析に失敗しました。"));
  // "s" was saved before the damage and was recovered from its own file, and "t" is the script
  // being saved.
  ASSERT_EQ(dir.folder().scripts().load_index()->size(), 2u);
  auto renamed = dir.folder().scripts().update_file(s.id, [](ScriptData& d) -> Status {
    d.name = "renamed";
    return {};
  });
  ASSERT_TRUE(renamed);
  EXPECT_EQ(dir.folder().scripts().load_index()->front().name, "renamed");
  ASSERT_TRUE(dir.folder().scripts().delete_file(s.id));
  EXPECT_EQ(dir.folder().scripts().load_index()->size(), 1u);
  EXPECT_EQ(dir.folder().scripts().load_file(s.id).error().message, "スクリプトファイルの読み込みに失敗: " + s.id);
  // Valid JSON without the required fields: the file can be read but not understood, so the
  // message differs from the one for an absent file. The id is no longer in the index, and the
  // load goes by the file all the same.
  write_text(dir.data() / "scripts" / (s.id + ".json"), "{}");
  EXPECT_EQ(dir.folder().scripts().load_file(s.id).error().message, "スクリプトファイルの解析に失敗しました");
}

TEST(SettingsStore, MissingDamagedAndSaved) {
  TempDataDir dir;
  DiagCapture diag;
  // A missing settings file is the normal first start: defaults, no diagnostic line, and not even
  // the folder is created by reading.
  EXPECT_EQ(*dir.folder().settings().load(), default_settings());
  EXPECT_FALSE(fs::exists(dir.data()));
  // An empty object is no damage either. The fields that are absent take their defaults.
  write_text(dir.data() / "settings.json", "{}");
  EXPECT_EQ(*dir.folder().settings().load(), default_settings());
  EXPECT_TRUE(diag.lines().empty());

  // The first object is complete, and the second one starts at character 20, which is the column
  // in the message. Its port is not used: damaged text gives the defaults as a whole.
  write_text(dir.data() / "settings.json", R"({"mcp_port":40000} {})");
  EXPECT_EQ(*dir.folder().settings().load(), default_settings());
  ASSERT_EQ(diag.lines().size(), 1u);
  EXPECT_EQ(
      diag.lines()[0],
      "[settings_store] 設定ファイルの解析に失敗しました。デフォルト値で続行します: trailing characters at line 1 "
      "column 20");

  // The damaged file is kept aside before the first save replaces it.
  AppSettings s;
  s.mcp_port = 40001;
  ASSERT_TRUE(dir.folder().settings().save(s));
  EXPECT_EQ(read_text(dir.data() / "settings.json.bad"), R"({"mcp_port":40000} {})");
  EXPECT_EQ(read_text(dir.data() / "settings.json"), settings_pretty_text(s));
  EXPECT_EQ(*dir.folder().settings().load(), s);
  // The file replaced by this second save is a good one, so ".bad" must still hold the damaged
  // text and not the settings just replaced.
  s.mcp_port = 40002;
  ASSERT_TRUE(dir.folder().settings().save(s));
  EXPECT_EQ(read_text(dir.data() / "settings.json.bad"), R"({"mcp_port":40000} {})");

  // Bytes that are not UTF-8 are damage like any other.
  write_text(dir.data() / "settings.json", "{\xff}");
  EXPECT_EQ(*dir.folder().settings().load(), default_settings());
  EXPECT_EQ(diag.lines().back(),
            "[settings_store] 設定ファイルの解析に失敗しました。デフォルト値で続行します: stream did not contain valid UTF-8");

  // What is refused unread (no regular file, too large) is an error, and a
  // save moves it aside whole.
#ifndef _WIN32
  fs::remove(dir.data() / "settings.json");
  fs::create_symlink("/dev/zero", dir.data() / "settings.json");
  EXPECT_EQ(dir.folder().settings().load().error().message, "通常のファイルではありません");
  ASSERT_TRUE(dir.folder().settings().save(s));
  // The link itself was moved aside and still points to the same place. Its target was neither
  // copied nor followed.
  EXPECT_EQ(fs::read_symlink(dir.data() / "settings.json.bad"), "/dev/zero");
#endif
  // 2 << 20 bytes is 2 MiB of spaces, over the limit of 1 MB. The file set aside must have that
  // full size, so it is moved whole and not cut at the limit.
  write_text(dir.data() / "settings.json", std::string(2 << 20, ' '));
  EXPECT_EQ(dir.folder().settings().load().error().message, "ファイルサイズが上限（1MB）を超えています");
  ASSERT_TRUE(dir.folder().settings().save(s));
  EXPECT_EQ(fs::file_size(dir.data() / "settings.json.bad"), 2u << 20);
  EXPECT_EQ(*dir.folder().settings().load(), s);
}

// A damaged entry is set aside with a line naming it and its field; the
// others load, and the next save keeps the file as it was in ".bad". Only a
// text that is no array of JSON values fails the load.
TEST(ScheduleStore, ADamagedEntryHidesNoOther) {
  TempDataDir dir;
  EXPECT_TRUE(dir.folder().schedules().load()->empty());
  ASSERT_TRUE(dir.folder().schedules().save({}));
  EXPECT_EQ(read_text(dir.data() / "schedules.json"), "[]");
  auto a = *new_schedule("a", TargetType::Macro, "t", ScheduleTrigger::Interval{5}, 1, 1);
  auto b = *new_schedule("b", TargetType::Macro, "t", ScheduleTrigger::Interval{5}, 1, 1);
  // The only schedule with a "run_at", so searching for that key below finds this entry and no
  // other.
  auto c = *new_schedule("c", TargetType::Script, "t", ScheduleTrigger::Once{utc_now()}, 1, 1);
  ASSERT_TRUE(dir.folder().schedules().save({a, b, c}));
  EXPECT_EQ(*dir.folder().schedules().load(), (std::vector<Schedule>{a, b, c}));

  std::string damaged = read_text(dir.data() / "schedules.json");
  // The search starts at the id of "b", because "a" has the same key earlier in the text. The
  // comma is erased with the key so that the text stays valid JSON and only the field is missing.
  const auto pos = damaged.find("\"enabled\": true,", damaged.find(b.id));
  damaged.erase(pos, std::string("\"enabled\": true,").size());
  // The search text is 11 characters long, so adding 11 lands on the first digit of the year.
  // Replacing four characters there puts "24" in place of the whole year.
  const auto run_at = damaged.find("\"run_at\": \"") + 11;
  damaged.replace(run_at, 4, "24");  // a two-digit year
  write_text(dir.data() / "schedules.json", damaged);
  DiagCapture diag;
  auto r = dir.folder().schedules().load();
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(*r, (std::vector<Schedule>{a}));
  // One line per entry left out, in file order and counted from one: "b" is the second and "c" the
  // third.
  ASSERT_EQ(diag.lines().size(), 2u);
  EXPECT_TRUE(diag.lines()[0].starts_with("[schedule_store] 読み込めないスケジュールを除外しました（2 件目、ID: " + b.id +
                                          "、フィールド: enabled）: missing field `enabled` at line "))
      << diag.lines()[0];
  EXPECT_TRUE(diag.lines()[1].starts_with("[schedule_store] 読み込めないスケジュールを除外しました（3 件目、ID: " + c.id +
                                          "、フィールド: trigger.run_at）: input contains invalid characters"))
      << diag.lines()[1];
  // Saving the loaded list writes only "a". The other two would be lost for good without the copy
  // in ".bad", which must match the damaged text exactly.
  ASSERT_TRUE(dir.folder().schedules().save(*r));
  EXPECT_EQ(read_text(dir.data() / "schedules.json.bad"), damaged);
  EXPECT_EQ(*dir.folder().schedules().load(), (std::vector<Schedule>{a}));

  // Broken JSON, JSON that is no array, and an array with text after it. In these cases no entries
  // can be told apart, so the load fails instead of leaving something out.
  for (const char* whole : {"[{not json", "{}", "[1] x"}) {
    write_text(dir.data() / "schedules.json", whole);
    auto bad = dir.folder().schedules().load();
    ASSERT_FALSE(bad) << whole;
    EXPECT_EQ(bad.error().message, "スケジュールファイルの解析に失敗しました");
  }
}

TEST(ExecutionLog, CapClearAndConcurrentAppends) {
  TempDataDir dir;
  EXPECT_TRUE(dir.folder().log().load()->empty());
  ASSERT_TRUE(dir.folder().log().clear());
  EXPECT_FALSE(fs::exists(dir.data()));  // clearing a missing log creates nothing

  std::vector<LogEntry> many;
  // The ids run from "0" to "249", with the newest expected first, so "249" is the oldest. The
  // list is written straight to the file, which gets it past the limit that append applies.
  for (int i = 0; i < 250; ++i) many.push_back({std::to_string(i), "n", "macro", "", "ok"});
  write_text(dir.data() / "execution_log.json", log_entries_pretty_text(many));
  // Loading doesn't shorten a long log. That happens only when an entry is added.
  EXPECT_EQ(dir.folder().log().load()->size(), 250u);
  ASSERT_TRUE(dir.folder().log().append({"new", "n", "script", "", "ok"}));
  auto log = *dir.folder().log().load();
  // 250 entries and the new one make 251, cut to 200: "new" followed by "0" to "198". The 51
  // oldest entries go.
  ASSERT_EQ(log.size(), 200u);
  EXPECT_EQ(log.front().id, "new");
  EXPECT_EQ(log.back().id, "198");

  ASSERT_TRUE(dir.folder().log().clear());
  // An existing log is replaced by an empty array and not deleted.
  EXPECT_EQ(read_text(dir.data() / "execution_log.json"), "[]");

  std::vector<std::thread> threads;
  // 16 threads with 5 entries each make 80, well under the limit of 200, so a lost entry can't be
  // mistaken for one that was cut off.
  for (int t = 0; t < 16; ++t) {
    threads.emplace_back([t, &dir] {
      for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(dir.folder().log().append(new_log_entry(std::to_string(t), "macro", "ok")));
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(dir.folder().log().load()->size(), 80u);
}

TEST(ExecutionLog, DamagedKeptAsideUnreadableNeverOverwritten) {
  TempDataDir dir;
  DiagCapture diag;
  // The entry has only an id, and the object closes at character 11, where the parser notices the
  // missing name.
  write_text(dir.data() / "execution_log.json", R"([{"id":"a"}])");
  EXPECT_TRUE(dir.folder().log().load()->empty());
  ASSERT_EQ(diag.lines().size(), 1u);
  EXPECT_EQ(diag.lines()[0],
            "[execution_log] ログファイルのパースに失敗しました（空で初期化します）: missing field `name` at line 1 "
            "column 11");
  ASSERT_TRUE(dir.folder().log().append({"b", "n", "macro", "", "ok"}));
  EXPECT_EQ(read_text(dir.data() / "execution_log.json.bad"), R"([{"id":"a"}])");
  EXPECT_EQ(dir.folder().log().load()->size(), 1u);

  // Bytes that are not UTF-8 fail the load, while the damaged JSON above loaded as empty. The
  // append goes on in both cases and moves the old file aside first, replacing the earlier ".bad".
  write_text(dir.data() / "execution_log.json", "[\xff]");
  EXPECT_EQ(dir.folder().log().load().error().message, "ログファイル読み込み失敗");
  ASSERT_TRUE(dir.folder().log().append({"c", "n", "macro", "", "ok"}));
  EXPECT_EQ(read_text(dir.data() / "execution_log.json.bad"), "[\xff]");
  // Clearing replaces a damaged log too, so it is kept aside as well.
  write_text(dir.data() / "execution_log.json", "[{\"id\":");
  ASSERT_TRUE(dir.folder().log().clear());
  EXPECT_EQ(read_text(dir.data() / "execution_log.json.bad"), "[{\"id\":");
  EXPECT_EQ(read_text(dir.data() / "execution_log.json"), "[]");

  // A log that exists but cannot be read is left as it is.
  fs::remove(dir.data() / "execution_log.json");
  // A folder in place of the log can't be read at all, so the append is refused. Starting an empty
  // log here would mean replacing something whose contents are unknown.
  fs::create_directories(dir.data() / "execution_log.json");
  EXPECT_EQ(dir.folder().log().append({"d", "n", "macro", "", "ok"}).error().message, "ログファイル読み込み失敗");
  EXPECT_TRUE(fs::is_directory(dir.data() / "execution_log.json"));
}

// A data folder that cannot be made fails the append with the system's text.
TEST(ExecutionLog, AppendSaysWhyTheFolderCannotBeMade) {
  TempDataDir dir;
  // The data folder lies below "config", so a plain file of that name keeps the folders from being
  // made.
  write_text(dir.root() / "config", "a file where the folders go");
  auto appended = dir.folder().log().append({"a", "n", "macro", "", "ok"});
  ASSERT_FALSE(appended);
  EXPECT_NE(appended.error().message, "ログ一時ファイル書き込み失敗");
  // Calls the same helper on the same path to get the expected text, since the system's wording
  // differs between platforms.
  EXPECT_EQ(appended.error().message, create_dirs(dir.data()).error().message);
}

#ifndef _WIN32
// A data folder on a small file system of its own, filled to the last page
// by a filler file; needs a private mount namespace (root), else skips.
// (Linux only: Windows has no mount namespaces to make a full disk in.)
class FullDisk : public ::testing::Test {
 protected:
  // The order matters: the process first gets its own mount namespace, then the mounts are made
  // private all the way down, and only then is anything mounted. Without the second step the new
  // mount could spread to the rest of the system.
  void SetUp() override {
    if (::geteuid() != 0 || ::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      GTEST_SKIP() << "no private mount namespace here";
    }
    fs::create_directories(dir_.root() / "config");
    // 256k is 64 pages of 4096 bytes. The small size lets the tests fill it quickly and control
    // the free space page by page.
    ASSERT_EQ(::mount("tmpfs", (dir_.root() / "config").c_str(), "tmpfs", 0, "size=256k"), 0);
  }
  // Runs after a skipped SetUp too, when nothing was mounted, so the result is ignored. It also
  // runs before the fixture's members are destroyed, so the mount is gone from the path by the
  // time the temporary folder goes away.
  void TearDown() override { (void)::umount2((dir_.root() / "config").c_str(), MNT_DETACH); }

  // Fills the file system, then frees `pages` pages of it.
  void fill_leaving(std::size_t pages) {
    const auto filler = dir_.root() / "config" / "filler";
    // Opening for writing empties an earlier filler, so a test can call this again with another
    // number of pages.
    FILE* f = std::fopen(filler.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    const std::string block(4096, 'x');
    // The flush after each block is what brings the full disk to light: fwrite alone may only put
    // the data in a buffer and report success.
    while (std::fwrite(block.data(), 1, block.size(), f) == block.size() && std::fflush(f) == 0) {
    }
    std::fclose(f);
    const auto size = fs::file_size(filler);
    // Cuts off a partial last page first, then the pages asked for. A filler of 200704 bytes is 49
    // pages, and leaving one page shrinks it to 196608.
    fs::resize_file(filler, size - (size % 4096) - pages * 4096);
  }

  std::vector<std::string> temp_files() const {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir_.data()))
      if (e.path().string().ends_with(".tmp")) out.push_back(e.path().string());
    return out;
  }

  TempDataDir dir_;
};

TEST_F(FullDisk, AFailedChangeLeavesTheItemAndTheIndexAsTheyWere) {
  // An index of more than a page, so one free page takes an item but not it.
  std::vector<ScriptData> kept;
  // 30 names of 150 characters are 4500 bytes even before the ids and times, more than one page.
  // The letters start again after 26, but the scripts differ by their ids.
  for (int i = 0; i < 30; ++i) {
    kept.push_back(new_script_data(std::string(150, static_cast<char>('a' + i % 26)), "WAIT 1"));
    ASSERT_TRUE(dir_.folder().scripts().save_file(kept.back()));
  }
  const auto folder = dir_.data() / "scripts";
  ASSERT_GT(fs::file_size(folder / "index.json"), 4096u);
  const std::string index_before = read_text(folder / "index.json");
  fill_leaving(1);

  ScriptData fresh = new_script_data("fresh", "WAIT 1");
  // The script's own file fits in the free page, and the index's temporary file then does not. The
  // new file has to be taken back, or the next start would list a script whose save had failed.
  auto created = dir_.folder().scripts().save_file(fresh);
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error().message, "スクリプトインデックス一時ファイルの書き込みに失敗");
  EXPECT_FALSE(fs::exists(folder / (fresh.id + ".json")));

  auto edited = dir_.folder().scripts().update_file(kept[0].id, [](ScriptData& d) -> Status {
    d.content = "WAIT 2";
    return {};
  });
  ASSERT_FALSE(edited);
  // The edited text must not stay in the item's file once the index can't follow it, so the old
  // contents are expected back.
  EXPECT_EQ(dir_.folder().scripts().load_file(kept[0].id)->content, "WAIT 1");

  // A delete needs space as well, because the index is written anew beside the old one. With 29
  // names left it still has at least 4350 bytes and doesn't fit in one page. The script's file
  // must therefore still load.
  auto deleted = dir_.folder().scripts().delete_file(kept[1].id);
  ASSERT_FALSE(deleted);
  EXPECT_TRUE(dir_.folder().scripts().load_file(kept[1].id));

  EXPECT_EQ(read_text(folder / "index.json"), index_before);
  EXPECT_EQ(temp_files(), std::vector<std::string>{});
  // What the next start finds agrees with the answers.
  ASSERT_TRUE(dir_.folder().scripts().reconcile());
  EXPECT_EQ(dir_.folder().scripts().load_index()->size(), kept.size());
  EXPECT_EQ(read_text(folder / "index.json"), index_before);

  // The other stores leave no temporary file behind either.
  fill_leaving(0);
  EXPECT_FALSE(dir_.folder().settings().save(AppSettings{}));
  EXPECT_EQ(temp_files(), std::vector<std::string>{});
}

// File modes (POSIX); the Windows counterpart below checks the ACLs.
TEST(DataFolder, OwnerOnlyAndNarrowedAtStartUp) {
  TempDataDir dir;
  MacroData m = macro_named("keys");
  ASSERT_TRUE(dir.folder().macros().save_file(m));
  ASSERT_TRUE(dir.folder().settings().save(AppSettings{}));
  ASSERT_TRUE(dir.folder().images().save("t", "png"));
  // The mask keeps the nine permission bits and drops the file type, so folders and files can be
  // compared with plain octal values.
  auto mode = [](const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 0777;
  };
  const auto data = dir.data();
  for (const fs::path& p : {data, data / "macros", data / "images"}) EXPECT_EQ(mode(p), 0700u) << p;
  for (const fs::path& p : {data / "settings.json", data / "macros" / (m.id + ".json"), data / "macros" / "index.json",
                            data / "images" / "t.png"})
    EXPECT_EQ(mode(p), 0600u) << p;

  // What an older version left readable by others is narrowed.
  for (const fs::path& p : {data, data / "macros"}) fs::permissions(p, fs::perms(0755));
  fs::permissions(data / "settings.json", fs::perms(0644));
  fs::permissions(data / "macros" / (m.id + ".json"), fs::perms(0664));
  // Folders go back to 0700 and files to 0600: a folder keeps the execute bit because its owner
  // can't enter it without one.
  narrow_data_dir(data);
  EXPECT_EQ(mode(data), 0700u);
  EXPECT_EQ(mode(data / "macros"), 0700u);
  EXPECT_EQ(mode(data / "settings.json"), 0600u);
  EXPECT_EQ(mode(data / "macros" / (m.id + ".json")), 0600u);
}
#else
// On Windows the folders and files grant access to the user alone.
TEST(DataFolder, OwnerOnly) {
  TempDataDir dir;
  MacroData m = macro_named("keys");
  ASSERT_TRUE(dir.folder().macros().save_file(m));
  ASSERT_TRUE(dir.folder().settings().save(AppSettings{}));
  ASSERT_TRUE(dir.folder().images().save("t", "png"));
  const auto data = dir.data();
  // Folders and files go through the same check here, since access is granted by a list on each
  // object and not by mode bits that differ between the two.
  for (const fs::path& p :
       {data, data / "macros", data / "images", data / "settings.json", data / "macros" / (m.id + ".json"),
        data / "macros" / "index.json", data / "images" / "t.png"})
    test_support::expect_owner_only(p);
}
#endif  // !_WIN32

}  // namespace
}  // namespace velistra::storage
