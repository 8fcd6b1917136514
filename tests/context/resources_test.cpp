// The resources of the built Corvindle.exe, read back with the system's own
// version and resource functions.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <span>
#include <string>
#include <vector>

namespace {

const wchar_t* exe_path() {
    // Built once on first use by widening each char of the CORVINDLE_EXE text into one wide
    // character.
    static const std::wstring path = [] {
        const std::string narrow = CORVINDLE_EXE;
        return std::wstring(narrow.begin(), narrow.end());
    }();
    return path.c_str();
}

// Asks for the size first, then fills a buffer of that size. Any failure yields an empty vector,
// which the test reports together with GetLastError.
std::vector<std::uint8_t> version_block() {
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(exe_path(), &ignored);
    if (size == 0) return {};
    std::vector<std::uint8_t> block(size);
    if (!::GetFileVersionInfoW(exe_path(), 0, size, block.data())) return {};
    return block;
}

std::wstring query_string(const std::vector<std::uint8_t>& block, const std::wstring& name) {
    void* value = nullptr;
    UINT length = 0;
    // 000004b0 is the hex pair of language 0000 and code page 04b0 (1200), the one translation the
    // test below expects.
    const std::wstring sub = L"\\StringFileInfo\\000004b0\\" + name;
    // The "<missing>" text makes a failed look-up show up readably in the EXPECT_EQ message.
    if (!::VerQueryValueW(block.data(), sub.c_str(), &value, &length) || value == nullptr) return L"<missing>";
    // For strings the length counts characters, including the terminator, and wcsnlen stops at the
    // first zero within it.
    return std::wstring(static_cast<const wchar_t*>(value), wcsnlen(static_cast<const wchar_t*>(value), length));
}

// A node of a version block: wLength, wValueLength, wType, its key, then its
// value and its children, each part aligned to 4 bytes.
struct Node {
    std::wstring key;
    const std::uint8_t* begin;
    const std::uint8_t* value;
    const std::uint8_t* end;
};
// Rounds the offset from the block start, not the absolute address, up to a multiple of 4. For
// example, offset 38 becomes 40 and offset 40 stays 40.
const std::uint8_t* align4(const std::uint8_t* p, const std::uint8_t* base) {
    return base + ((p - base + 3) & ~std::ptrdiff_t{3});
}
// The header is three WORDs (6 bytes), and the zero-terminated UTF-16 key follows it. For example,
// "VS_VERSION_INFO" has 15 characters, so 6 + 16 × 2 = 38, which aligns to a value offset of 40.
// The end is p plus wLength.
Node read_node(const std::uint8_t* p, const std::uint8_t* base) {
    WORD length = 0, value_length = 0, type = 0;
    std::memcpy(&length, p, 2);
    std::memcpy(&value_length, p + 2, 2);
    std::memcpy(&type, p + 4, 2);
    const auto* key = reinterpret_cast<const wchar_t*>(p + 6);
    std::wstring name(key);
    const std::uint8_t* value = align4(p + 6 + (name.size() + 1) * 2, base);
    return {name, p, value, p + length};
}
std::vector<Node> children(const Node& node, std::size_t value_bytes, const std::uint8_t* base) {
    std::vector<Node> out;
    // value_bytes skips the node's own value before the first child. The loop stops once fewer
    // than 6 header bytes remain.
    for (const std::uint8_t* p = align4(node.value + value_bytes, base); p + 6 < node.end;) {
        Node child = read_node(p, base);
        // A child whose length is zero would never move p forward, so the walk ends there.
        if (child.end <= p) break;
        out.push_back(child);
        p = align4(child.end, base);
    }
    return out;
}

TEST(ExecutableResources, VersionRecord) {
    const std::vector<std::uint8_t> block = version_block();
    ASSERT_FALSE(block.empty()) << "no version record in Corvindle.exe (error " << ::GetLastError() << ")";

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(::VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
    // 0xFEEF04BD is the signature the fixed-info format requires.
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0x00090000u);
    EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwProductVersionLS, 0x00090000u);
    EXPECT_EQ(fixed->dwFileFlags, 0u);
    EXPECT_EQ(fixed->dwFileOS, static_cast<DWORD>(VOS__WINDOWS32));
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
    EXPECT_EQ(fixed->dwFileSubtype, 0u);

    EXPECT_EQ(query_string(block, L"CompanyName"), L"corvindle");
    EXPECT_EQ(query_string(block, L"FileDescription"), L"Corvindle");
    EXPECT_EQ(query_string(block, L"FileVersion"), L"1.0.9");
    EXPECT_EQ(query_string(block, L"ProductName"), L"Corvindle");
    EXPECT_EQ(query_string(block, L"ProductVersion"), L"1.0.9");

    WORD* translation = nullptr;
    ASSERT_TRUE(::VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &length));
    // Four bytes are one language WORD plus one code-page WORD.
    ASSERT_EQ(length, 4u) << "exactly one translation entry";
    EXPECT_EQ(translation[0], 0x0000);
    // 1200 is the UTF-16 code page, matching the 04b0 in the string table key.
    EXPECT_EQ(translation[1], 1200);

    // One string table, holding the five strings in this order and no other.
    const std::uint8_t* base = block.data();
    // A hand walk shows the order and absence of other tables and strings, which single
    // VerQueryValueW look-ups cannot show.
    const Node root = read_node(base, base);
    EXPECT_EQ(root.key, L"VS_VERSION_INFO");
    std::vector<std::wstring> tables, strings;
    // The root's value is the fixed info. Other top-level nodes, such as VarFileInfo, are skipped.
    for (const Node& top : children(root, sizeof(VS_FIXEDFILEINFO), base)) {
        if (top.key != L"StringFileInfo") continue;
        for (const Node& table : children(top, 0, base)) {
            tables.push_back(table.key);
            for (const Node& s : children(table, 0, base)) strings.push_back(s.key);
        }
    }
    EXPECT_EQ(tables, std::vector<std::wstring>{L"000004b0"});
    const std::vector<std::wstring> order = {L"CompanyName", L"FileDescription", L"FileVersion", L"ProductName",
                                             L"ProductVersion"};
    EXPECT_EQ(strings, order);
}

struct Module {
    // Loaded only as data and image resources, so none of the executable's code runs. The
    // destructor frees the handle when it was loaded.
    HMODULE handle = ::LoadLibraryExW(exe_path(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ~Module() {
        if (handle) ::FreeLibrary(handle);
    }
};

BOOL CALLBACK collect_name(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR out) {
    auto* names = reinterpret_cast<std::vector<LPCWSTR>*>(out);
    // Integer IDs are stored as they are. A string name is duplicated because the pointer passed
    // in is only good during the enumeration.
    names->push_back(IS_INTRESOURCE(name) ? name : _wcsdup(name));
    return TRUE;
}
// Empty when the type has no resources or the enumeration fails.
std::vector<LPCWSTR> resource_names(HMODULE module, LPCWSTR type) {
    std::vector<LPCWSTR> names;
    ::EnumResourceNamesW(module, type, collect_name, reinterpret_cast<LONG_PTR>(&names));
    return names;
}

// An empty span when the resource is not found. The bytes stay valid only while the module is
// loaded.
std::span<const std::uint8_t> resource(HMODULE module, LPCWSTR name, LPCWSTR type) {
    HRSRC found = ::FindResourceW(module, name, type);
    if (!found) return {};
    HGLOBAL loaded = ::LoadResource(module, found);
    return {static_cast<const std::uint8_t*>(::LockResource(loaded)), ::SizeofResource(module, found)};
}

#pragma pack(push, 2)
// The group entry layout, packed to 2 so that it is 14 bytes. After the 6-byte header, six entries
// make 6 + 6 × 14 = 90 bytes.
struct GroupIconEntry {
    BYTE width, height, colors, reserved;
    WORD planes, bit_count;
    DWORD bytes;
    WORD id;
};
#pragma pack(pop)

TEST(ExecutableResources, IconGroupHasSixImagesInOrder) {
    Module module;
    ASSERT_NE(module.handle, nullptr) << ::GetLastError();
    const auto groups = resource_names(module.handle, RT_GROUP_ICON);
    ASSERT_EQ(groups.size(), 1u);
    const auto group = resource(module.handle, groups[0], RT_GROUP_ICON);
    ASSERT_GE(group.size(), 6u);
    WORD reserved = 0, type = 0, count = 0;
    std::memcpy(&reserved, group.data(), 2);
    std::memcpy(&type, group.data() + 2, 2);
    std::memcpy(&count, group.data() + 4, 2);
    EXPECT_EQ(type, 1);
    ASSERT_EQ(count, 6);
    ASSERT_EQ(group.size(), 6 + 6 * sizeof(GroupIconEntry));

    const int sizes[] = {32, 16, 24, 48, 64, 256};
    for (int i = 0; i < 6; ++i) {
        GroupIconEntry entry{};
        std::memcpy(&entry, group.data() + 6 + i * sizeof entry, sizeof entry);
        SCOPED_TRACE("image " + std::to_string(i));
        // A width or height byte of 0 stands for 256 in the icon format.
        EXPECT_EQ(entry.width == 0 ? 256 : entry.width, sizes[i]);
        EXPECT_EQ(entry.height == 0 ? 256 : entry.height, sizes[i]);
        EXPECT_EQ(entry.bit_count, 32);
        // entry.id names the RT_ICON resource that holds this image's bytes, and its size must
        // equal the size the group records.
        const auto image = resource(module.handle, MAKEINTRESOURCEW(entry.id), RT_ICON);
        ASSERT_EQ(image.size(), entry.bytes);
        // The system makes an icon of it at its own size.
        HICON icon = ::CreateIconFromResourceEx(const_cast<BYTE*>(image.data()), static_cast<DWORD>(image.size()),
                                                TRUE, 0x00030000, sizes[i], sizes[i], LR_DEFAULTCOLOR);
        ASSERT_NE(icon, nullptr);
        ICONINFO info{};
        ASSERT_TRUE(::GetIconInfo(icon, &info));
        BITMAP bitmap{};
        ::GetObjectW(info.hbmColor, sizeof bitmap, &bitmap);
        EXPECT_EQ(bitmap.bmWidth, sizes[i]);
        EXPECT_EQ(bitmap.bmHeight, sizes[i]);
        if (info.hbmColor) ::DeleteObject(info.hbmColor);
        if (info.hbmMask) ::DeleteObject(info.hbmMask);
        ::DestroyIcon(icon);
    }
}

TEST(ExecutableResources, ApplicationManifest) {
    Module module;
    ASSERT_NE(module.handle, nullptr) << ::GetLastError();
    const auto names = resource_names(module.handle, RT_MANIFEST);
    ASSERT_EQ(names.size(), 1u);
    // ID 1 is the manifest the loader applies to the process of an executable.
    EXPECT_TRUE(IS_INTRESOURCE(names[0]) && reinterpret_cast<ULONG_PTR>(names[0]) == 1);
    const auto data = resource(module.handle, MAKEINTRESOURCEW(1), RT_MANIFEST);
    const std::string text(data.begin(), data.end());
    EXPECT_NE(text.find(R"(name="Microsoft.Windows.Common-Controls" version="6.0.0.0")"), std::string::npos) << text;
    EXPECT_NE(text.find(R"(publicKeyToken="6595b64144ccf1df")"), std::string::npos);
    EXPECT_NE(text.find(R"(level="asInvoker")"), std::string::npos);
    // Nothing else: one dependency, the execution level, long paths, no
    // compatibility, DPI or other settings.
    for (std::string_view absent : {"<compatibility", "dpiAware", "requireAdministrator"})
        EXPECT_EQ(text.find(absent), std::string::npos) << absent;
    std::size_t dependencies = 0;
    // Starts each search one byte after the last match, so every opening tag is counted once.
    for (std::size_t at = text.find("<dependentAssembly"); at != std::string::npos; at = text.find("<dependentAssembly", at + 1))
        ++dependencies;
    EXPECT_EQ(dependencies, 1u);
}

// The system's own manifest parser reads it: an activation context is made
// from the resource, and the long-path setting is read back through it.
TEST(ExecutableResources, ManifestParsesAndDeclaresLongPaths) {
    ACTCTXW request{};
    request.cbSize = sizeof(request);
    request.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
    request.lpSource = exe_path();
    request.lpResourceName = MAKEINTRESOURCEW(1);
    // Fails with INVALID_HANDLE_VALUE when the system cannot parse the manifest.
    const HANDLE context = ::CreateActCtxW(&request);
    ASSERT_NE(context, INVALID_HANDLE_VALUE) << ::GetLastError();
    wchar_t value[16] = {};
    SIZE_T written = 0;
    const BOOL found = ::QueryActCtxSettingsW(0, context, L"http://schemas.microsoft.com/SMI/2016/WindowsSettings",
                                              L"longPathAware", value, std::size(value), &written);
    // Saved before ReleaseActCtx, which could overwrite the last error.
    const DWORD error = ::GetLastError();
    ::ReleaseActCtx(context);
    ASSERT_TRUE(found) << error;
    EXPECT_STREQ(value, L"true");
}

}  // namespace
