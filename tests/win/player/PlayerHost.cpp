/*
 * Gives the player tests their fixture: it turns the runner's Unix paths into Z: paths and hosts
 * the player control in a top-level window that records every event it sends. It also pumps
 * messages, paints into a 32-bit memory bitmap that can be saved as a .bmp, and counts the
 * process's resources with fallbacks for counters that report 0. A Host registers its window class
 * and the control's ProgID before any Create, and Load needs a control from Create.
 */
#include "PlayerHost.h"

#include <cstdint>
#include <cstdlib>

#include <psapi.h>
#include <winternl.h>

#include "window/Form1.h"

namespace playertest {
namespace {

// Prefixes "Z:" and turns each '/' into '\'; every other byte becomes one wide character as it is,
// so "/tmp/a b" gives "Z:\tmp\a b".
std::wstring ToWindows(const std::string& unixPath)
{
    std::wstring out = L"Z:";
    for (char c : unixPath)
        out += c == '/' ? L'\\' : wchar_t(static_cast<unsigned char>(c));
    return out;
}

LRESULT CALLBACK HostProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace

Paths& Paths::Get()
{
    static Paths paths;
    return paths;
}

void Paths::Parse(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto take = [&](const char* prefix, std::wstring& into) {
            const std::string p = prefix;
            // Matches the prefix only at the start of the argument. An argument that appears twice
            // keeps its last value, and unknown arguments are ignored.
            if (arg.rfind(p, 0) == 0)
                into = ToWindows(arg.substr(p.size()));
        };
        take("--fixtures=", fixtures);
        take("--movie=", movie);
        take("--samples=", samples);
        take("--exe=", exe);
        take("--bench=", bench);
    }
}

Host::Host(int width, int height)
{
    // The class and the control's ProgID are registered once per process, by the first Host; later
    // Hosts reuse them.
    static bool registered = false;
    if (!registered) {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = HostProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
        wc.lpszClassName = L"PlayerTestHost";
        RegisterClassExW(&wc);
        qintaro::player::RegisterPlayerControl(qintaro::window::Form1::kPlayerProgId);
        registered = true;
    }
    RECT r{0, 0, width, height};
    // Grows the rectangle by the frame and caption, so the client area, not the outer window, is
    // width x height.
    AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE);
    hwnd_ = CreateWindowExW(0, L"PlayerTestHost", L"Player test", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                            40, 40, r.right - r.left, r.bottom - r.top, nullptr, nullptr,
                            GetModuleHandleW(nullptr), nullptr);
    ShowWindow(hwnd_, SW_SHOW);
    SetForegroundWindow(hwnd_);
    // Lets the show and activation messages run before a test starts.
    Pump(20);
}

Host::~Host()
{
    // The control goes first, while its parent window still exists.
    Remove();
    DestroyWindow(hwnd_);
    Pump(10);
}

qintaro::player::PlayerControl& Host::Create(int width, int height)
{
    // Any earlier control is destroyed first. The Host passes itself as the sink, so
    // OnControlEvent receives the new control's events.
    Remove();
    control_ = qintaro::toolkit::CreateControl(qintaro::window::Form1::kPlayerProgId, hwnd_, *this);
    HWND child = control_->Window();
    SetWindowPos(child, nullptr, 0, 0, width, height, SWP_NOZORDER | SWP_SHOWWINDOW);
    SetFocus(child);
    // The object made for this ProgID is taken to be a PlayerControl.
    return static_cast<qintaro::player::PlayerControl&>(*control_);
}

void Host::Remove()
{
    control_.reset();
}

void Host::Load(const std::wstring& address, const std::wstring& flashVars)
{
    control_->SetProperty(L"BackgroundColor", 0);
    control_->SetProperty(L"AllowFullScreen", true);
    control_->SetProperty(L"FlashVars", flashVars);
    control_->Invoke(L"LoadMovie", {0, address});
}

std::vector<std::wstring> Host::Commands() const
{
    std::vector<std::wstring> out;
    for (const Event& e : events_)
        out.push_back(e.command);
    return out;
}

void Host::OnControlEvent(const std::wstring& eventName,
                          const std::vector<qintaro::toolkit::EventParameter>& parameters)
{
    // The first parameter becomes the command and the second the arguments. A missing one stays
    // empty, and a non-text one reads "<not text>".
    Event e{eventName, {}, {}};
    auto text = [](const qintaro::toolkit::Value& v) {
        const auto* s = std::get_if<std::wstring>(&v);
        return s ? *s : std::wstring(L"<not text>");
    };
    if (parameters.size() > 0)
        e.command = text(parameters[0].value);
    if (parameters.size() > 1)
        e.args = text(parameters[1].value);
    events_.push_back(e);
}

bool PumpUntil(const std::function<bool()>& done, int timeoutMs)
{
    const DWORD start = GetTickCount();
    while (!done()) {
        // The unsigned difference stays correct when the tick count wraps. done() is tested before
        // the time, so a finished condition returns true even with a timeout of 0.
        if (static_cast<int>(GetTickCount() - start) >= timeoutMs)
            return false;
        // Sleeps up to 10 ms or until input arrives, so the loop does not spin.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    return true;
}

void Pump(int ms)
{
    // The condition is never met, so this pumps for the whole ms and returns false.
    PumpUntil([] { return false; }, ms);
}

Canvas::Canvas(int width, int height)
{
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    // A negative height makes a top-down DIB: bits_ starts at the top row, as Keep writes it.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    width_ = width;
    height_ = height;
    dc_ = CreateCompatibleDC(nullptr);
    bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits_, nullptr, 0);
    // The old object is kept so the destructor can deselect the bitmap before deleting it.
    old_ = SelectObject(dc_, bitmap_);
}

Canvas::~Canvas()
{
    SelectObject(dc_, old_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
}

void Canvas::PrintClient(HWND window)
{
    SendMessageW(window, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc_), PRF_CLIENT);
}

void Canvas::Keep(const wchar_t* name) const
{
    wchar_t dir[MAX_PATH] = {};
    // Without QINTARO_SHOTS nothing is written.
    if (!GetEnvironmentVariableW(L"QINTARO_SHOTS", dir, MAX_PATH))
        return;
    // Flushes pending GDI drawing into bits_ before they are read.
    GdiFlush();
    // 32-bit rows need no padding, so 500 x 320 gives 640000 bytes.
    const DWORD size = static_cast<DWORD>(width_) * height_ * 4;
    BITMAPFILEHEADER file{};
    BITMAPINFOHEADER info{};
    info.biSize = sizeof(info);
    info.biWidth = width_;
    info.biHeight = -height_;
    info.biPlanes = 1;
    info.biBitCount = 32;
    // "BM", the bitmap file signature.
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof(file) + sizeof(info);
    file.bfSize = file.bfOffBits + size;
    HANDLE out = CreateFileW((std::wstring(dir) + L"\\" + name + L".bmp").c_str(), GENERIC_WRITE, 0,
                             nullptr, CREATE_ALWAYS, 0, nullptr);
    if (out == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    WriteFile(out, &file, sizeof(file), &written, nullptr);
    WriteFile(out, &info, sizeof(info), &written, nullptr);
    WriteFile(out, bits_, size, &written, nullptr);
    CloseHandle(out);
}

namespace {

// An entry of the GDI handle table the process environment block points to.
struct GdiEntry {
    std::uint64_t object;
    std::uint32_t owner;
    std::uint16_t unique;  // bit 7: a stock object
    std::uint8_t type;     // 0: free
    std::uint8_t flags;
    std::uint64_t user;
};

unsigned long CountGdiTable()
{
    const std::size_t offset = sizeof(void*) == 8 ? 0xF8 : 0x94;  // PEB.GdiSharedHandleTable
    PROCESS_BASIC_INFORMATION info{};
    if (NtQueryInformationProcess(GetCurrentProcess(), ProcessBasicInformation, &info, sizeof(info), nullptr) != 0)
        return 0;
    const char* peb = reinterpret_cast<const char*>(info.PebBaseAddress);
    // Reads the table pointer stored in the PEB; with no table the count is 0.
    const auto* table = *reinterpret_cast<const GdiEntry* const*>(peb + offset);
    if (!table)
        return 0;
    // Only the low 16 bits of the owner are compared, so the process id is cut to match.
    const std::uint32_t pid = GetCurrentProcessId() & 0xFFFF;
    unsigned long n = 0;
    for (int i = 0; i < 0x10000; ++i) {
        const GdiEntry& e = table[i];
        // The table is the process's own under Wine (owner 0); the system's, shared, on Windows.
        if (e.type != 0 && !(e.unique & 0x80) && ((e.owner & 0xFFFF) == pid || (e.owner & 0xFFFF) == 0))
            ++n;
    }
    return n;
}

BOOL CALLBACK CountChild(HWND, LPARAM count)
{
    ++*reinterpret_cast<unsigned long*>(count);
    return TRUE;
}

// EnumChildWindows visits all descendants, so each top-level window counts with its whole tree.
BOOL CALLBACK CountWindow(HWND hwnd, LPARAM count)
{
    ++*reinterpret_cast<unsigned long*>(count);
    EnumChildWindows(hwnd, CountChild, count);
    return TRUE;
}

}  // namespace

Resources MeasureResources()
{
    Resources r;
    DWORD handles = 0;
    // If the system count fails or is 0, handle values from 4 up to 0xFFFC are probed in steps of
    // 4, counting those GetHandleInformation accepts.
    if (GetProcessHandleCount(GetCurrentProcess(), &handles) && handles > 0) {
        r.handles = handles;
    } else {
        DWORD flags = 0;
        for (std::uintptr_t h = 4; h < 0x10000; h += 4)
            r.handles += GetHandleInformation(reinterpret_cast<HANDLE>(h), &flags) ? 1 : 0;
    }
    r.gdiObjects = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
    if (r.gdiObjects == 0)
        r.gdiObjects = CountGdiTable();
    r.windows = 0;
    EnumThreadWindows(GetCurrentThreadId(), CountWindow, reinterpret_cast<LPARAM>(&r.windows));
    PROCESS_MEMORY_COUNTERS_EX memory{};
    memory.cb = sizeof(memory);
    GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&memory), sizeof(memory));
    // The larger of the two is taken, so a counter that reports 0 does not hide the other.
    r.committedBytes = std::max<unsigned long long>(memory.PrivateUsage, memory.PagefileUsage);
    return r;
}

bool Near(COLORREF a, COLORREF b, int tolerance)
{
    // Each channel must be within tolerance on its own: RGB(28,28,28) is near black at 40 but not
    // at 12.
    return std::abs(GetRValue(a) - GetRValue(b)) <= tolerance &&
           std::abs(GetGValue(a) - GetGValue(b)) <= tolerance &&
           std::abs(GetBValue(a) - GetBValue(b)) <= tolerance;
}

std::wstring Slashes(std::wstring path)
{
    for (wchar_t& c : path)
        if (c == L'\\')
            c = L'/';
    return path;
}

}  // namespace playertest
