// velistra.exe as built: a program of the GUI subsystem whose resources hold
// the icon group of seven 32-bit sizes, the version information and the
// manifest. Read from the file, as Explorer and the loader read it.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The program's Unix path in the build folder, as Windows sees it.
std::wstring exe_path() {
  const std::string unix_path = VELISTRA_EXE_PATH;
  using DosName = wchar_t*(CDECL*)(const char*);
  // Wine's kernel32 exports this function and Windows' own does not, hence the lookup at run time.
  // The step through void* avoids a compiler warning about casting between unlike function types.
  auto to_dos = reinterpret_cast<DosName>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_dos_file_name")));
  if (to_dos) {
    // Wine allocates the path on the process heap and leaves it to the caller, so it is copied and
    // then freed.
    if (wchar_t* dos = to_dos(unix_path.c_str())) {
      std::wstring out(dos);
      HeapFree(GetProcessHeap(), 0, dos);
      return out;
    }
  }
  // Without the Wine function the path is taken as it stands, one wide character per byte, which
  // is right for ASCII only.
  return std::wstring(unix_path.begin(), unix_path.end());
}

std::wstring widen(std::string_view ascii) { return std::wstring(ascii.begin(), ascii.end()); }

// Opens the program afresh for each test. The views that resource() returns point into the mapped
// module, so they are valid only until TearDown frees it.
class ExeResources : public ::testing::Test {
 protected:
  void SetUp() override {
    // Mapped as data: none of the program's code runs and its imports are not loaded, yet the
    // resource functions accept the handle.
    module_ = LoadLibraryExW(exe_path().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module_, nullptr) << "velistra.exe could not be opened, error " << GetLastError();
  }
  void TearDown() override {
    // TearDown runs even when the assertion in SetUp failed, so the handle may be null.
    if (module_) FreeLibrary(module_);
  }

  // A resource's bytes; empty when it is missing.
  std::string_view resource(const wchar_t* type, const wchar_t* name) const {
    // FindResourceW takes the name before the type, the reverse of this method's order.
    HRSRC found = FindResourceW(module_, name, type);
    if (!found) return {};
    HGLOBAL loaded = LoadResource(module_, found);
    if (!loaded) return {};
    // LockResource only yields a pointer into the module; there is nothing to unlock or free. The
    // size is asked of the HRSRC, not of the loaded handle.
    return {static_cast<const char*>(LockResource(loaded)), SizeofResource(module_, found)};
  }

  HMODULE module_ = nullptr;
};

#pragma pack(push, 2)
// Packed to 2 bytes, the entry takes 14 bytes as in the resource; default alignment would pad it
// to 16 and every entry after the first would be read from the wrong place.
struct GroupEntry {  // GRPICONDIRENTRY: the entry of an icon group
  BYTE width, height, colours, reserved;
  WORD planes, bit_count;
  DWORD bytes;
  WORD id;
};
#pragma pack(pop)

TEST_F(ExeResources, IconGroupHoldsSevenSquare32BitSizesAndTheLargestAsPng) {
  const std::string_view group = resource(RT_GROUP_ICON, MAKEINTRESOURCEW(1));
  ASSERT_GE(group.size(), 6u);
  // Three words lead the group: a reserved one, the type (1 for icons) and the number of entries.
  WORD header[3];
  std::memcpy(header, group.data(), sizeof(header));
  EXPECT_EQ(header[1], 1) << "not an icon group";
  ASSERT_EQ(header[2], 7);
  // With 14-byte entries that is 6 + 7 * 14 = 104 bytes, so the loop below cannot read past the
  // end.
  ASSERT_EQ(group.size(), 6 + 7 * sizeof(GroupEntry));

  std::vector<int> sizes;
  for (int i = 0; i < 7; ++i) {
    GroupEntry e;
    std::memcpy(&e, group.data() + 6 + i * sizeof(GroupEntry), sizeof(e));
    // A byte cannot hold 256, so the format stores that side as 0.
    const int side = e.width == 0 ? 256 : e.width;
    sizes.push_back(side);
    SCOPED_TRACE(side);
    EXPECT_EQ(e.width, e.height);
    EXPECT_EQ(e.bit_count, 32);
    // The group holds only descriptions; each image is a resource of its own, found by the entry's
    // id.
    const std::string_view image = resource(RT_ICON, MAKEINTRESOURCEW(e.id));
    ASSERT_EQ(image.size(), e.bytes);
    if (side == 256) {
      EXPECT_TRUE(image.starts_with("\x89PNG\r\n\x1a\n"));
    } else {
      // A bitmap with its mask: the header counts both halves' rows.
      BITMAPINFOHEADER bmp;
      ASSERT_GE(image.size(), sizeof(bmp));
      std::memcpy(&bmp, image.data(), sizeof(bmp));
      EXPECT_EQ(bmp.biWidth, side);
      EXPECT_EQ(bmp.biHeight, 2 * side);
      EXPECT_EQ(bmp.biBitCount, 32);
      // The mask has one bit per pixel and its rows are padded to 4 bytes: 24 pixels take 4 bytes,
      // 48 take 8.
      const std::size_t mask_row = ((side + 31) / 32) * 4;
      // For side 48: a 40-byte header, 48 * 48 * 4 = 9216 bytes of colour and 8 * 48 = 384 of
      // mask, 9640 in all.
      EXPECT_EQ(image.size(), sizeof(bmp) + std::size_t(side) * side * 4 + mask_row * side);
    }
    // The system decodes the entry into an icon of its size.
    HICON icon = CreateIconFromResourceEx(reinterpret_cast<BYTE*>(const_cast<char*>(image.data())), DWORD(image.size()),
                                          TRUE, 0x00030000, side, side, LR_DEFAULTCOLOR);
    ASSERT_NE(icon, nullptr);
    ICONINFO info{};
    // GetIconInfo creates copies of both bitmaps, which the caller has to delete besides the icon
    // itself.
    ASSERT_TRUE(GetIconInfo(icon, &info));
    BITMAP colour{};
    GetObjectW(info.hbmColor, sizeof(colour), &colour);
    EXPECT_EQ(colour.bmWidth, side);
    EXPECT_EQ(colour.bmHeight, side);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    DestroyIcon(icon);
  }
  // The order counts too: the entries have to run from the smallest to the largest.
  EXPECT_EQ(sizes, (std::vector<int>{16, 24, 32, 48, 64, 128, 256}));
}

TEST_F(ExeResources, VersionInformationNamesTheProgramAndItsVersion) {
  const std::string_view block = resource(RT_VERSION, MAKEINTRESOURCEW(1));
  ASSERT_FALSE(block.empty());
  // VerQueryValueW wants a writable copy.
  std::vector<char> copy(block.begin(), block.end());
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  // The query "\\" asks for the fixed block. The pointers these queries return lie inside copy, so
  // they are not freed and copy has to outlive them.
  ASSERT_TRUE(VerQueryValueW(copy.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  // MAKELONG takes the low word first, so the major version lands in the high word: 1.2.3 gives
  // 0x00010002 here and 0x00030000 below.
  const DWORD ms = MAKELONG(VELISTRA_VERSION_MINOR, VELISTRA_VERSION_MAJOR);
  const DWORD ls = MAKELONG(0, VELISTRA_VERSION_PATCH);
  EXPECT_EQ(fixed->dwFileVersionMS, ms);
  EXPECT_EQ(fixed->dwFileVersionLS, ls);
  EXPECT_EQ(fixed->dwProductVersionMS, ms);
  EXPECT_EQ(fixed->dwProductVersionLS, ls);
  EXPECT_EQ(fixed->dwFileType, DWORD(VFT_APP));

  struct Translation {
    WORD language, code_page;
  }* translation = nullptr;
  ASSERT_TRUE(
      VerQueryValueW(copy.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &length));
  // There may be several language pairs; the first one is used.
  ASSERT_GE(length, sizeof(Translation));
  wchar_t table[32];
  // The string table is named by both numbers in four hex digits each: language 0x0409 with code
  // page 0x04b0 gives "040904b0".
  swprintf(table, 32, L"%04x%04x", translation->language, translation->code_page);

  const std::pair<const char*, const char*> expected[] = {
      {"CompanyName", "velistra"},       {"FileDescription", "velistra"},      {"ProductName", "velistra"},
      {"FileVersion", VELISTRA_VERSION}, {"ProductVersion", VELISTRA_VERSION},
  };
  for (const auto& [key, value] : expected) {
    SCOPED_TRACE(key);
    const std::wstring query = std::wstring(L"\\StringFileInfo\\") + table + L"\\" + widen(key);
    wchar_t* text = nullptr;
    ASSERT_TRUE(VerQueryValueW(copy.data(), query.c_str(), reinterpret_cast<void**>(&text), &length));
    EXPECT_EQ(std::wstring(text), widen(value));
  }
}

// Searches the manifest as plain text, not as parsed XML, so a change of quotes or spacing inside
// an attribute fails it as well.
TEST_F(ExeResources, ManifestAsksForCommonControlsSixAndNothingElse) {
  const std::string manifest(resource(RT_MANIFEST, CREATEPROCESS_MANIFEST_RESOURCE_ID));
  ASSERT_FALSE(manifest.empty());
  for (const char* part :
       {"name=\"Microsoft.Windows.Common-Controls\"", "version=\"6.0.0.0\"", "processorArchitecture=\"*\"",
        "publicKeyToken=\"6595b64144ccf1df\"", "language=\"*\"", "type=\"win32\""})
    EXPECT_NE(manifest.find(part), std::string::npos) << part;
  auto count = [&](std::string_view what) {
    std::size_t n = 0;
    for (auto at = manifest.find(what); at != std::string::npos; at = manifest.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("<assemblyIdentity"), 1u);
  EXPECT_EQ(count("<dependency>"), 1u);
  // The tags are left open at the end so that they also match when attributes follow.
  for (const char* absent : {"<trustInfo", "<application", "<compatibility", "<file"})
    EXPECT_EQ(manifest.find(absent), std::string::npos) << absent;
}

// Reads the raw file rather than the fixture's mapping, since the subsystem stands in the headers
// and not in a resource.
TEST(ExeImage, IsAGuiSubsystemProgram) {
  std::ifstream in(exe_path().c_str(), std::ios::binary);
  ASSERT_TRUE(in);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GE(bytes.size(), sizeof(IMAGE_DOS_HEADER));
  IMAGE_DOS_HEADER dos;
  std::memcpy(&dos, bytes.data(), sizeof(dos));
  ASSERT_EQ(dos.e_magic, IMAGE_DOS_SIGNATURE);
  // e_lfanew is the file offset of the NT headers; the size is checked before they are copied from
  // there.
  ASSERT_GE(bytes.size(), std::size_t(dos.e_lfanew) + sizeof(IMAGE_NT_HEADERS64));
  IMAGE_NT_HEADERS64 nt;
  std::memcpy(&nt, bytes.data() + dos.e_lfanew, sizeof(nt));
  ASSERT_EQ(nt.Signature, DWORD(IMAGE_NT_SIGNATURE));
  EXPECT_EQ(nt.FileHeader.Machine, IMAGE_FILE_MACHINE_AMD64);
  // No console window opens when it starts.
  EXPECT_EQ(nt.OptionalHeader.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);
}

}  // namespace
