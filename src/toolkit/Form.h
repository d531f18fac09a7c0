#pragma once

// A top-level form as the window's layout rules speak of it: its outer Width and Height in
// twips (frame, title bar and menu bar included), its state, its background colour, a menu
// bar, windowless labels, and the collection of hosted controls. Load, Unload and Resize are
// virtual handlers; Resize runs whenever the size or state changes (inside the code that
// changed it) and when the form is first shown. UI thread only; no exception leaves a handler.

#include <windows.h>

#include <memory>
#include <string>

#include "toolkit/ControlCollection.h"
#include "toolkit/Label.h"
#include "toolkit/MenuBar.h"

namespace qintaro::toolkit {

enum class WindowState { Normal, Minimized, Maximized };

class Form : public LabelContainer, public ControlEvents {
public:
    struct Spec {
        std::wstring className;
        std::wstring caption;
        int clientWidth = 0;   // twips, with the menu bar outside it
        int clientHeight = 0;  // twips
        COLORREF backColor = RGB(240, 240, 240);
        HICON bigIcon = nullptr;    // class icons; shared, not destroyed here
        HICON smallIcon = nullptr;
    };

    Form();
    virtual ~Form();
    Form(const Form&) = delete;
    Form& operator=(const Form&) = delete;

    // Creates the window hidden and centred on the screen, runs Build (the definition's
    // controls) and then Form_Load. Throws ToolkitError when the window cannot be made.
    void Create(const Spec& spec, std::unique_ptr<MenuBar> menu);
    void Show(int showCommand = SW_SHOWNORMAL);
    // Runs Form_Unload and destroys the window (also what closing it does).
    void Unload();

    HWND hWnd() const { return hwnd_; }
    static Form* FromHandle(HWND hwnd);
    static constexpr const wchar_t* kWindowProperty = L"QintaroForm";

    int Width() const;
    int Height() const;
    // Refused (ToolkitError) while the form is minimized or maximized.
    void SetWidth(int twips);
    void SetHeight(int twips);
    WindowState State() const;
    void SetState(WindowState state);
    COLORREF BackColor() const { return backColor_; }
    void SetBackColor(COLORREF color);

    MenuBar& Menu() { return *menu_; }
    ControlCollection& Controls() { return *controls_; }

    // Serves WM_PAINT and WM_PRINTCLIENT: the background and the labels.
    void PaintContent(HDC dc, const RECT& client) const;

    // The form whose unloading ends the program's message loop.
    void SetQuitOnUnload(bool quit) { quitOnUnload_ = quit; }

    // Hosted controls' events, on the UI thread; a failing handler ends that event only.
    void OnControlEvent(const std::wstring& eventName, const std::vector<EventParameter>& parameters) final;

protected:
    virtual void Build() {}
    virtual void Form_Load() {}
    virtual void Form_Unload(int& /*cancel*/) {}
    virtual void Form_Resize() {}
    virtual void Control_Event(const std::wstring& /*eventName*/, const std::vector<EventParameter>& /*parameters*/) {}

private:
    LRESULT OnMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    void SetOuterSize(int widthTwips, int heightTwips);
    void RunUnload();
    void Resize();

    HWND hwnd_ = nullptr;
    std::unique_ptr<MenuBar> menu_;
    std::unique_ptr<ControlCollection> controls_;
    COLORREF backColor_ = RGB(240, 240, 240);
    bool ready_ = false;        // built: resize events go to Form_Resize
    bool unloaded_ = false;
    bool quitOnUnload_ = false;
    unsigned resizeEvents_ = 0;
};

}  // namespace qintaro::toolkit
