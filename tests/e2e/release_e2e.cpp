// What a Windows user sees of ZARVIK.exe before running it: the version
// record (Explorer's Details tab), the application icon, and the manifest
// that decides elevation, compatibility, DPI scaling and the visual style.
// Read back from the built exe through the platform's own readers.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "harness.h"
#include "version.h"

namespace {

// The module of ZARVIK.exe mapped as data only: its resources can be read,
// none of its code runs.
struct ResourceModule {
  HMODULE module = nullptr;
  explicit ResourceModule(const std::string& path)
      : module(LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE)) {}
  ~ResourceModule() {
    if (module != nullptr) FreeLibrary(module);
  }
  ResourceModule(const ResourceModule&) = delete;
  ResourceModule& operator=(const ResourceModule&) = delete;
};

// The bytes of one resource; empty when it is missing.
std::string resourceBytes(HMODULE module, LPCSTR name, LPCSTR type) {
  HRSRC found = FindResourceA(module, name, type);
  if (found == nullptr) return std::string();
  HGLOBAL loaded = LoadResource(module, found);
  const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
  if (data == nullptr) return std::string();
  return std::string(static_cast<const char*>(data), SizeofResource(module, found));
}

// The whole version record of the exe; empty when it has none.
std::vector<char> versionRecord(const std::string& path) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
  std::vector<char> record(size);
  if (size == 0 || !GetFileVersionInfoA(path.c_str(), 0, size, record.data())) record.clear();
  return record;
}

std::string stringField(std::vector<char>& record, const std::string& block,
                        const std::string& name) {
  void* value = nullptr;
  UINT length = 0;
  const std::string query = "\\StringFileInfo\\" + block + "\\" + name;
  if (!VerQueryValueA(record.data(), query.c_str(), &value, &length) || value == nullptr) {
    return "<missing>";
  }
  return std::string(static_cast<const char*>(value));
}

// The commit that the environment variable ZARVIK_TEST_BUILD names when the
// ZARVIK.exe under test is a test build of tools/release (whose zip name
// carries it), whose version record says so; empty for any other build.
std::string testBuildCommit() {
  char buffer[64] = {};
  const DWORD length = GetEnvironmentVariableA("ZARVIK_TEST_BUILD", buffer, sizeof buffer);
  return length > 0 && length < sizeof buffer ? std::string(buffer, length) : std::string();
}

TEST(Release, VersionRecordFixedPart) {
  const std::string exe = harness::zarvikExe();
  std::vector<char> record = versionRecord(exe);
  ASSERT_FALSE(record.empty()) << "no version record in " << exe;

  void* value = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueA(record.data(), "\\", &value, &length));
  ASSERT_GE(length, sizeof(VS_FIXEDFILEINFO));
  const VS_FIXEDFILEINFO& fixed = *static_cast<const VS_FIXEDFILEINFO*>(value);
  EXPECT_EQ(fixed.dwSignature, 0xFEEF04BDu);
  // The four numbers of the version: major and minor in the high word, then
  // the two low parts.
  const DWORD high = (ZARVIK_VERSION_MAJOR << 16) | ZARVIK_VERSION_MINOR;
  const DWORD low = (ZARVIK_VERSION_PATCH << 16) | ZARVIK_VERSION_BUILD;
  EXPECT_EQ(fixed.dwFileVersionMS, high);
  EXPECT_EQ(fixed.dwFileVersionLS, low);
  EXPECT_EQ(fixed.dwProductVersionMS, high);
  EXPECT_EQ(fixed.dwProductVersionLS, low);
  // A test build is a pre-release and a private build; nothing is a debug
  // build or patched.
  const DWORD flags = testBuildCommit().empty() ? 0u : VS_FF_PRERELEASE | VS_FF_PRIVATEBUILD;
  EXPECT_EQ(fixed.dwFileFlags & fixed.dwFileFlagsMask, flags) << "debug, pre-release or patched";
  EXPECT_EQ(fixed.dwFileOS, static_cast<DWORD>(VOS_NT_WINDOWS32));
  EXPECT_EQ(fixed.dwFileType, static_cast<DWORD>(VFT_APP));
}

TEST(Release, VersionRecordStrings) {
  const std::string exe = harness::zarvikExe();
  std::vector<char> record = versionRecord(exe);
  ASSERT_FALSE(record.empty()) << "no version record in " << exe;

  // Readers find the string table through the first translation.
  void* value = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueA(record.data(), "\\VarFileInfo\\Translation", &value, &length));
  ASSERT_GE(length, 4u);
  const auto* translation = static_cast<const WORD*>(value);
  EXPECT_EQ(translation[0], 0x0409) << "U.S. English";
  EXPECT_EQ(translation[1], 1200) << "Unicode strings";
  char block[16];
  std::snprintf(block, sizeof block, "%04X%04X", translation[0], translation[1]);

  // A test build's version strings name the commit; a release has no
  // PrivateBuild string.
  const std::string commit = testBuildCommit();
  const std::string version =
      commit.empty() ? ZARVIK_VERSION_TEXT : ZARVIK_VERSION_TEXT " test build " + commit;
  const std::string privateBuild =
      commit.empty() ? "<missing>" : "A test build of commit " + commit + ", not a release";
  const struct {
    const char* name;
    std::string wanted;
  } fields[] = {
      {"FileVersion", version},
      {"ProductVersion", version},
      {"PrivateBuild", privateBuild},
      {"FileDescription", "Finds a windows"},
      {"InternalName", "ZARVIK"},
      {"ProductName", "ZARVIK"},
      {"OriginalFilename", "ZARVIK.exe"},
      {"CompanyName", "the Zarvik authors"},
      {"LegalCopyright", "Copyright (c) 2026 the Zarvik authors"},
      {"Comments",
       "Finds a top-level window by title or class and returns its handle as the exit code."},
  };
  for (const auto& field : fields) {
    EXPECT_EQ(stringField(record, block, field.name), field.wanted) << field.name;
  }
}

// The icon group that Explorer and the taskbar take the program's icon from:
// both sizes present, each image decodable at the size its entry claims.
TEST(Release, IconGroupHolds32And16) {
  const std::string exe = harness::zarvikExe();
  ResourceModule exeModule(exe);
  ASSERT_NE(exeModule.module, nullptr) << "cannot map " << exe;

  const std::string group = resourceBytes(exeModule.module, "APPICON", RT_GROUP_ICON);
  ASSERT_GE(group.size(), 6u) << "no icon group APPICON";
  const auto* bytes = reinterpret_cast<const unsigned char*>(group.data());
  const unsigned count = bytes[4] | (bytes[5] << 8);
  ASSERT_EQ(group.size(), 6u + 14u * count) << "group header and entries";
  EXPECT_EQ(bytes[2] | (bytes[3] << 8), 1) << "an icon group, not a cursor group";

  bool has32 = false;
  bool has16 = false;
  for (unsigned i = 0; i < count; ++i) {
    const unsigned char* entry = bytes + 6 + 14 * i;
    const int width = entry[0] == 0 ? 256 : entry[0];
    const int height = entry[1] == 0 ? 256 : entry[1];
    std::uint32_t size = 0;
    std::memcpy(&size, entry + 8, sizeof size);
    const WORD id = static_cast<WORD>(entry[12] | (entry[13] << 8));
    SCOPED_TRACE("entry " + std::to_string(i) + ": " + std::to_string(width) + "x" +
                 std::to_string(height) + ", icon id " + std::to_string(id));

    std::string image = resourceBytes(exeModule.module, MAKEINTRESOURCEA(id), RT_ICON);
    ASSERT_EQ(image.size(), size) << "image size against the group entry";
    HICON icon = CreateIconFromResourceEx(reinterpret_cast<BYTE*>(image.data()),
                                          static_cast<DWORD>(image.size()), TRUE, 0x00030000, width,
                                          height, LR_DEFAULTCOLOR);
    ASSERT_NE(icon, nullptr) << "image does not decode";
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(icon, &info));
    BITMAP bitmap{};
    GetObjectA(info.hbmColor != nullptr ? info.hbmColor : info.hbmMask, sizeof bitmap, &bitmap);
    EXPECT_EQ(bitmap.bmWidth, width);
    // A colour icon has its own colour bitmap; a mask-only one stacks the
    // AND and XOR masks in one bitmap of twice the height.
    EXPECT_EQ(bitmap.bmHeight, info.hbmColor != nullptr ? height : 2 * height);
    if (info.hbmColor != nullptr) DeleteObject(info.hbmColor);
    if (info.hbmMask != nullptr) DeleteObject(info.hbmMask);
    DestroyIcon(icon);

    has32 = has32 || (width == 32 && height == 32);
    has16 = has16 || (width == 16 && height == 16);
  }
  EXPECT_TRUE(has32) << "no 32x32 image";
  EXPECT_TRUE(has16) << "no 16x16 image";
}

// The manifest's text, from resource 1 (CREATEPROCESS_MANIFEST_RESOURCE_ID), the
// one the loader reads at process start.
std::string manifestText(HMODULE module) {
  return resourceBytes(module, MAKEINTRESOURCEA(1), RT_MANIFEST);
}

// Each declaration the manifest must make, as it stands in the XML: the
// element with its namespace or attributes, so that a misspelt namespace
// (which the loader silently ignores) is caught as well.
TEST(Release, ManifestDeclarations) {
  const std::string exe = harness::zarvikExe();
  ResourceModule exeModule(exe);
  ASSERT_NE(exeModule.module, nullptr) << "cannot map " << exe;
  const std::string manifest = manifestText(exeModule.module);
  ASSERT_FALSE(manifest.empty()) << "no RT_MANIFEST resource 1";

  static const struct {
    const char* what;
    const char* text;
  } declarations[] = {
      {"assembly namespace",
       "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">"},
      {"trust information", "<trustInfo xmlns=\"urn:schemas-microsoft-com:asm.v3\">"},
      {"no elevation", "<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>"},
      {"compatibility namespace",
       "<compatibility xmlns=\"urn:schemas-microsoft-com:compatibility.v1\">"},
      {"Windows 10 and 11", "<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>"},
      {"Windows 8.1", "<supportedOS Id=\"{1f676c76-80e1-4239-95bb-83d0f6d0da78}\"/>"},
      {"Windows 8", "<supportedOS Id=\"{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}\"/>"},
      {"Windows 7", "<supportedOS Id=\"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}\"/>"},
      {"older DPI awareness",
       "<dpiAware "
       "xmlns=\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\">true/pm</dpiAware>"},
      {"DPI awareness, per monitor v2 first",
       "<dpiAwareness "
       "xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">PerMonitorV2"},
      {"Common Controls 6",
       "<assemblyIdentity type=\"win32\" name=\"Microsoft.Windows.Common-Controls\" "
       "version=\"6.0.0.0\" processorArchitecture=\"*\" publicKeyToken=\"6595b64144ccf1df\" "
       "language=\"*\"/>"},
  };
  for (const auto& declaration : declarations) {
    EXPECT_NE(manifest.find(declaration.text), std::string::npos)
        << declaration.what << ": no " << declaration.text;
  }
  EXPECT_EQ(manifest.find("requireAdministrator"), std::string::npos);
  EXPECT_EQ(manifest.find("highestAvailable"), std::string::npos);
}

// An activation context, released when the holder ends, whichever
// assertion ends the case.
struct ActivationContext {
  HANDLE context;
  explicit ActivationContext(const ACTCTXA& request) : context(CreateActCtxA(&request)) {}
  ~ActivationContext() {
    if (context != INVALID_HANDLE_VALUE) ReleaseActCtx(context);
  }
  ActivationContext(const ActivationContext&) = delete;
  ActivationContext& operator=(const ActivationContext&) = delete;
};

// The loader's own reading of the manifest: it builds an activation context
// from it (which fails on malformed XML or a dependency it cannot resolve)
// and reports the run level and the settings that it found.
TEST(Release, ManifestAsTheLoaderReadsIt) {
  const std::string exe = harness::zarvikExe();
  ACTCTXA request{};
  request.cbSize = sizeof request;
  request.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
  request.lpSource = exe.c_str();
  request.lpResourceName = MAKEINTRESOURCEA(1);
  const ActivationContext held(request);
  HANDLE context = held.context;
  ASSERT_NE(context, INVALID_HANDLE_VALUE) << "activation context: error " << GetLastError();

  ACTIVATION_CONTEXT_RUN_LEVEL_INFORMATION runLevel{};
  SIZE_T written = 0;
  ASSERT_TRUE(QueryActCtxW(0, context, nullptr, RunlevelInformationInActivationContext, &runLevel,
                           sizeof runLevel, &written));
  EXPECT_EQ(runLevel.RunLevel, ACTCTX_RUN_LEVEL_AS_INVOKER);
  EXPECT_EQ(runLevel.UiAccess, 0u);

  static const struct {
    const char* label;
    const wchar_t* space;
    const wchar_t* name;
    const wchar_t* wanted;
  } settings[] = {
      {"dpiAware", L"http://schemas.microsoft.com/SMI/2005/WindowsSettings", L"dpiAware",
       L"true/pm"},
      {"dpiAwareness", L"http://schemas.microsoft.com/SMI/2016/WindowsSettings", L"dpiAwareness",
       L"PerMonitorV2, PerMonitor"},
  };
  for (const auto& setting : settings) {
    wchar_t value[128] = {};
    SIZE_T length = 0;
    EXPECT_TRUE(QueryActCtxSettingsW(0, context, setting.space, setting.name, value,
                                     sizeof value / sizeof value[0], &length))
        << setting.label << ": error " << GetLastError();
    EXPECT_TRUE(std::wstring(value) == setting.wanted) << setting.label << " has another value";
  }

  // The dependency resolved: the context holds the program's own assembly
  // and Common Controls 6 (of whatever 6.0 build the system has).
  // Both answers are followed by the texts they point into.
  std::vector<char> buffer(4096);
  ASSERT_TRUE(QueryActCtxW(0, context, nullptr, ActivationContextDetailedInformation, buffer.data(),
                           buffer.size(), &written))
      << "error " << GetLastError();
  const auto& detail =
      *reinterpret_cast<const ACTIVATION_CONTEXT_DETAILED_INFORMATION*>(buffer.data());
  ASSERT_EQ(detail.ulAssemblyCount, 2u) << "the program and Common Controls";
  DWORD index = 2;  // 1-based; the root manifest is assembly 1
  ASSERT_TRUE(QueryActCtxW(0, context, &index, AssemblyDetailedInformationInActivationContext,
                           buffer.data(), buffer.size(), &written))
      << "error " << GetLastError();
  const auto& assembly =
      *reinterpret_cast<const ACTIVATION_CONTEXT_ASSEMBLY_DETAILED_INFORMATION*>(buffer.data());
  const std::wstring identity = assembly.lpAssemblyEncodedAssemblyIdentity;
  const std::string narrow(identity.begin(), identity.end());
  EXPECT_NE(identity.find(L"Microsoft.Windows.Common-Controls"), std::wstring::npos) << narrow;
  EXPECT_NE(identity.find(L"version=\"6.0."), std::wstring::npos) << narrow;
}

}  // namespace
