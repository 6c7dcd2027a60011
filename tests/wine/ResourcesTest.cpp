// Tolvane.exe as Windows sees it: its version information, the settings its
// manifest gives the loader, and its icon. Reads the program named by
// TOLVANE_EXE; the expected version and publisher come in TOLVANE_EXPECTED_VERSION
// and TOLVANE_EXPECTED_PUBLISHER.

#include <windows.h>
#include <shlwapi.h>
#include <winver.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <string>
#include <vector>

namespace {

// Gives an empty string alike for a variable that is unset, empty or too long. When the buffer is
// too small the call returns the size it needs, so a length of 2048 or more means nothing usable
// was copied; the longest value taken is 2047 characters.
std::wstring Environment(const wchar_t* name) {
  wchar_t value[2048] = {};
  const DWORD length = GetEnvironmentVariableW(name, value, 2048);
  return length > 0 && length < 2048 ? std::wstring(value, length) : std::wstring();
}

// The program's path as Windows names it (Wine's Z: drive is the host's root).
std::wstring ProgramPath() {
  std::wstring path = Environment(L"TOLVANE_EXE");
  // This must come before the slashes are turned, as it looks for a leading forward slash:
  // /opt/a/b.exe becomes Z:/opt/a/b.exe and then Z:\opt\a\b.exe. An empty path stays empty, which
  // lets a test report the missing variable.
  if (!path.empty() && path[0] == L'/') path = L"Z:" + path;
  std::replace(path.begin(), path.end(), L'/', L'\\');
  return path;
}

// Keeps one copy of the program's version block and answers queries from it. Check Readable()
// before calling the other methods. The pointer from Fixed() points into data_, so it must not
// outlive the object.
class VersionInfo {
 public:
  explicit VersionInfo(const std::wstring& path) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    if (size == 0) return;
    data_.resize(size);
    // A failed read empties the buffer again, so Readable() tells the caller the same thing as
    // when there is no version block at all.
    if (!GetFileVersionInfoW(path.c_str(), 0, size, data_.data())) data_.clear();
  }
  bool Readable() const { return !data_.empty(); }

  const VS_FIXEDFILEINFO* Fixed() {
    void* block = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(data_.data(), L"\\", &block, &length) || length < sizeof(VS_FIXEDFILEINFO))
      return nullptr;
    return static_cast<const VS_FIXEDFILEINFO*>(block);
  }

  // A string of the first language the program declares; "(none)" when missing.
  std::wstring Text(const wchar_t* name) {
    struct Translation {
      WORD language, codePage;
    };
    void* block = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(data_.data(), L"\\VarFileInfo\\Translation", &block, &length) ||
        length < sizeof(Translation))
      return L"(no translation)";
    // The block may list several language and code page pairs; only the first is read.
    const auto* t = static_cast<const Translation*>(block);
    wchar_t key[128];
    swprintf(key, 128, L"\\StringFileInfo\\%04x%04x\\%ls", t->language, t->codePage, name);
    wchar_t* text = nullptr;
    if (!VerQueryValueW(data_.data(), key, reinterpret_cast<void**>(&text), &length) ||
        text == nullptr)
      return L"(none)";
    return std::wstring(text);
  }

 private:
  std::vector<unsigned char> data_;
};

// The numbers in the version fields: up to four parts of the version text, each
// its leading digits.
std::vector<unsigned> VersionNumbers(const std::wstring& text) {
  // For example "2.5rc1.7" gives 2, 5, 7, 0. A part without leading digits counts as 0, so an
  // empty text gives four zeros.
  std::vector<unsigned> numbers;
  std::size_t at = 0;
  while (numbers.size() < 4) {
    unsigned long n = 0;
    std::size_t i = at;
    while (i < text.size() && iswdigit(text[i]) && n <= 65535) n = n * 10 + (text[i++] - L'0');
    // Digits stop being read once n passes 65535, so a long run of them cannot overflow; the cut
    // to 65535 then keeps the part within the 16 bits it has in the fixed block.
    numbers.push_back(static_cast<unsigned>(std::min<unsigned long>(n, 65535)));
    // The search starts from the beginning of the part, not from where its digits ended, and so
    // passes over any suffix such as "rc1" up to the next dot.
    const std::size_t dot = text.find(L'.', at);
    if (dot == std::wstring::npos) break;
    at = dot + 1;
  }
  numbers.resize(4, 0);
  return numbers;
}

TEST(ProgramResources, VersionInformationNamesTheProductAndItsVersion) {
  const std::wstring path = ProgramPath();
  ASSERT_FALSE(path.empty()) << "TOLVANE_EXE not set";
  VersionInfo info(path);
  ASSERT_TRUE(info.Readable()) << "no version information in the program";

  const std::wstring version = Environment(L"TOLVANE_EXPECTED_VERSION");
  const std::wstring publisher = Environment(L"TOLVANE_EXPECTED_PUBLISHER");
  ASSERT_FALSE(version.empty() || publisher.empty()) << "expected version or publisher not set";
  struct Field {
    const wchar_t* name;
    std::wstring value;
  };
  const Field fields[] = {
      {L"ProductName", L"Tolvane"}, {L"FileDescription", L"Tolvane updater"},
      {L"CompanyName", publisher},  {L"FileVersion", version},
      {L"ProductVersion", version}, {L"OriginalFilename", L"Tolvane.exe"},
  };
  // EXPECT rather than ASSERT, so one run reports every field that differs.
  for (const Field& f : fields) EXPECT_EQ(info.Text(f.name), f.value) << f.name;

  const VS_FIXEDFILEINFO* fixed = info.Fixed();
  ASSERT_NE(fixed, nullptr);
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  const std::vector<unsigned> n = VersionNumbers(version);
  EXPECT_EQ(fixed->dwFileVersionMS, (n[0] << 16) | n[1]);
  EXPECT_EQ(fixed->dwFileVersionLS, (n[2] << 16) | n[3]);
  EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
  EXPECT_EQ(fixed->dwProductVersionLS, fixed->dwFileVersionLS);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
}

// The activation context that Windows makes from the program's manifest when it
// starts it.
class ManifestContext : public testing::Test {
 protected:
  void SetUp() override {
    path_ = ProgramPath();
    ACTCTXW request{};
    request.cbSize = sizeof request;
    request.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
    request.lpSource = path_.c_str();
    request.lpResourceName = MAKEINTRESOURCEW(1);  // the manifest of a program
    context_ = CreateActCtxW(&request);
    ASSERT_NE(context_, INVALID_HANDLE_VALUE)
        << "no usable manifest in the program (error " << GetLastError() << ")";
  }
  void TearDown() override {
    // The test framework calls TearDown even after a fatal failure in SetUp, so the handle may
    // still be invalid here. Failure is marked by INVALID_HANDLE_VALUE, not null.
    if (context_ != INVALID_HANDLE_VALUE) ReleaseActCtx(context_);
  }
  std::wstring Setting(const wchar_t* space, const wchar_t* name) {
    wchar_t value[256] = {};
    SIZE_T written = 0;
    // A setting that cannot be read comes back as "(none)", so the comparison in the test fails
    // and shows that text.
    if (!QueryActCtxSettingsW(0, context_, space, name, value, 256, &written)) return L"(none)";
    return value;
  }
  std::wstring path_;
  HANDLE context_ = INVALID_HANDLE_VALUE;
};

TEST_F(ManifestContext, AsksForPerMonitorScalingAndLongPaths) {
  const wchar_t* const k2005 = L"http://schemas.microsoft.com/SMI/2005/WindowsSettings";
  const wchar_t* const k2016 = L"http://schemas.microsoft.com/SMI/2016/WindowsSettings";
  EXPECT_EQ(Setting(k2005, L"dpiAware"), L"true/pm");
  EXPECT_EQ(Setting(k2016, L"dpiAwareness"), L"PerMonitorV2, PerMonitor");
  EXPECT_EQ(Setting(k2016, L"longPathAware"), L"true");
}

TEST_F(ManifestContext, RunsAsInvokerWithoutElevation) {
  ACTIVATION_CONTEXT_RUN_LEVEL_INFORMATION level{};
  ASSERT_TRUE(QueryActCtxW(0, context_, nullptr, RunlevelInformationInActivationContext, &level,
                           sizeof level, nullptr));
  EXPECT_EQ(level.RunLevel, ACTCTX_RUN_LEVEL_AS_INVOKER);
  EXPECT_FALSE(level.UiAccess);
}

TEST_F(ManifestContext, DeclaresWindows7Through11) {
  unsigned char buffer[1024] = {};
  SIZE_T size = 0;
  ASSERT_TRUE(QueryActCtxW(0, context_, nullptr, CompatibilityInformationInActivationContext,
                           buffer, sizeof buffer, &size));
  // The element layout differs between system versions; each starts with its id.
  const unsigned char* begin = buffer;
  // The search covers only the bytes the query wrote, never past the buffer.
  const unsigned char* end = buffer + std::min<SIZE_T>(size, sizeof buffer);
  struct Os {
    const char* name;
    GUID id;
  };
  const Os systems[] = {
      {"7", {0x35138b9a, 0x5d96, 0x4fbd, {0x8e, 0x2d, 0xa2, 0x44, 0x02, 0x25, 0xf9, 0x3a}}},
      {"8", {0x4a2f28e3, 0x53b9, 0x4441, {0xba, 0x9c, 0xd6, 0x9d, 0x4a, 0x4a, 0x6e, 0x38}}},
      {"8.1", {0x1f676c76, 0x80e1, 0x4239, {0x95, 0xbb, 0x83, 0xd0, 0xf6, 0xd0, 0xda, 0x78}}},
      {"10/11", {0x8e0f7a12, 0xbfb3, 0x4fe8, {0xb9, 0xa5, 0x48, 0xfd, 0x50, 0xa1, 0x5a, 0x9a}}},
  };
  for (const Os& os : systems) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(&os.id);
    // Looks for the id's 16 bytes at any offset, in the order a GUID has in memory, so it needs no
    // knowledge of the elements around it.
    EXPECT_NE(std::search(begin, end, bytes, bytes + sizeof(GUID)), end) << "Windows " << os.name;
  }
}

TEST_F(ManifestContext, BringsCommonControls6) {
  // Inside the program's context the controls library is the side-by-side
  // Common Controls 6 assembly, not the system folder's older one. (Its own
  // version number says 5.81 under Wine, which keeps one library for both.)
  ULONG_PTR cookie = 0;
  // Activation applies to the current thread, so the load has to happen between this call and the
  // deactivation. Deactivating before the assertion keeps a failed load from leaving the context
  // active for later tests.
  ASSERT_TRUE(ActivateActCtx(context_, &cookie));
  HMODULE controls = LoadLibraryW(L"comctl32.dll");
  DeactivateActCtx(0, cookie);
  ASSERT_NE(controls, nullptr);
  wchar_t file[MAX_PATH] = {};
  // The path has to be read while the module is still held, before FreeLibrary. It is put in lower
  // case below because the searches are case-sensitive.
  GetModuleFileNameW(controls, file, MAX_PATH);
  FreeLibrary(controls);
  std::wstring name(file);
  std::transform(name.begin(), name.end(), name.begin(), towlower);
  EXPECT_NE(name.find(L"\\winsxs\\"), std::wstring::npos) << name;
  EXPECT_NE(name.find(L"microsoft.windows.common-controls_6595b64144ccf1df_6.0."),
            std::wstring::npos)
      << name;
}

TEST(ProgramResources, TheIconComesInTheSizesTheShellAsksFor) {
  const std::wstring path = ProgramPath();
  // Maps the program as data only, so none of its code runs.
  HMODULE program = LoadLibraryExW(path.c_str(), nullptr,
                                   LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(program, nullptr);
  HRSRC found = FindResourceW(program, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(14));  // RT_GROUP_ICON
  ASSERT_NE(found, nullptr) << "no icon";
  // This points into the mapped program and is valid only until FreeLibrary at the end.
  const auto* group = static_cast<const unsigned char*>(LockResource(LoadResource(program, found)));
  ASSERT_NE(group, nullptr);
  // The group: reserved, type, count, then 14-byte entries starting with width.
  WORD count = 0;
  std::memcpy(&count, group + 4, sizeof count);
  std::vector<int> widths;
  for (WORD i = 0; i < count; ++i) {
    // The width is a single byte, which cannot hold 256, so the format writes that size as 0.
    // Entry 2, for example, starts at byte 6 + 28 = 34.
    const int width = group[6 + 14 * i];
    widths.push_back(width == 0 ? 256 : width);
  }
  // Further sizes in the group are allowed; only a missing one fails.
  for (int wanted : {16, 24, 32, 48, 256})
    EXPECT_NE(std::find(widths.begin(), widths.end(), wanted), widths.end()) << wanted << " px";
  // And the window system makes an icon of it.
  HANDLE icon = LoadImageW(program, MAKEINTRESOURCEW(1), IMAGE_ICON, 32, 32, 0);
  EXPECT_NE(icon, nullptr);
  if (icon != nullptr) DestroyIcon(static_cast<HICON>(icon));
  FreeLibrary(program);
}

}  // namespace
