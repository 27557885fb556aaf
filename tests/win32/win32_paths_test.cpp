// Known folders and Japanese file names, down to the Unix name Wine stores.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/win32/known_folders.h"
#include "win32_support.h"

using namespace velistra::platform::win32;
namespace fs = std::filesystem;

TEST(Win32Paths, KnownFoldersExistAndJapaneseNamesRoundTrip) {
  for (KnownFolder f : {KnownFolder::RoamingAppData, KnownFolder::LocalAppData, KnownFolder::Profile}) {
    auto dir = known_folder(f);
    ASSERT_TRUE(dir) << dir.error().message;
    EXPECT_TRUE(fs::is_directory(*dir)) << path_to_utf8(*dir);
  }
  auto roaming = known_folder(KnownFolder::RoamingAppData);
  ASSERT_TRUE(roaming);
  EXPECT_TRUE(path_to_utf8(*roaming).ends_with("AppData\\Roaming")) << path_to_utf8(*roaming);

  const fs::path folder = *roaming / path_from_utf8("velistra") / path_from_utf8("日本語フォルダ");
  fs::create_directories(folder);
  const fs::path file = folder / path_from_utf8("データ 😀.json");
  {
    // The inner block closes the stream, so the bytes are on file before they are read back below.
    std::ofstream out(file, std::ios::binary);
    out << "内容";
  }
  // The path goes to UTF-8 and back before reopening: a character lost on the way, such as the
  // emoji's surrogate pair, would name a file that does not exist.
  std::ifstream in(path_from_utf8(path_to_utf8(file)), std::ios::binary);
  ASSERT_TRUE(in) << path_to_utf8(file);
  std::stringstream content;
  content << in.rdbuf();
  EXPECT_EQ(content.str(), "内容");

  // Here the names come from the file system, not from the path built above. The folder must hold
  // this one entry, so a leftover file fails the comparison too.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(path_to_utf8(entry.path().filename()));
  EXPECT_EQ(names, std::vector<std::string>{"データ 😀.json"});

  // The name on the Unix side is the same text in UTF-8.
  using UnixName = char*(CDECL*)(const wchar_t*);
  // Wine's own export, looked up at run time because Windows' kernel32 has none; there the pointer
  // is null and the test ends.
  auto unix_name = reinterpret_cast<UnixName>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  ASSERT_TRUE(unix_name) << "not running under Wine";
  char* name = unix_name(file.c_str());
  ASSERT_TRUE(name);
  EXPECT_TRUE(std::string(name).ends_with("/AppData/Roaming/velistra/日本語フォルダ/データ 😀.json")) << name;
  // Wine allocates the name on the process heap, so it goes back there.
  HeapFree(GetProcessHeap(), 0, name);
}
