#pragma once

// The Active Directory server page: edits one CADServerConfigItem in place
// (server, port, user name, password, use-SSL), writing each change into the
// item at once and marking the configuration modified; changes made while an
// item is being loaded are not written back. Test Connection binds on a task
// of the standard asynchronous facility with copies of the settings, so the
// window stays responsive; the task posts kMsgADTestDone without data and
// the window thread takes the text from the future in OnTestDone. At most
// one test is pending; the page waits for it when it is destroyed.
//
// Runs on the window thread, except the task, which touches only its copies,
// the client factory and the poster.

#include "core/ADServerConfigItem.h"
#include "gui/logic/ADDirectory.h"
#include "gui/logic/Ports.h"

#include <functional>
#include <future>
#include <optional>
#include <string>

namespace gui {

inline constexpr Rgb kValidColour{0, 130, 0};
inline constexpr Rgb kInvalidColour{130, 0, 0};

struct ADServerPageControls {
    IWindow* page = nullptr;
    ITextEdit* server = nullptr;
    ITextEdit* port = nullptr;
    ICheck* useSSL = nullptr;
    ITextEdit* user = nullptr;
    ITextEdit* password = nullptr;
    IButton* test = nullptr;
    IProgress* progress = nullptr;
    IHeaderBand* header = nullptr;          // the Templates tab's band
    std::function<void(Rgb)> setPortColour;  // the port edit's text colour
};

// A port text as the page reads it: leading blanks, an optional sign and
// digits up to the first other character; nullopt when that gives no number,
// one that does not fit 32 bits, or one outside 0 to 65535.
std::optional<int32_t> ParsePort(const std::string& text);

// Forwards one control's notification to a function.
struct TextUpdateForwarder final : ITextEditEvents {
    std::function<void()> fn;
    void OnTextUpdate() override {
        if (fn) fn();
    }
};
struct ClickForwarder final : ICheckEvents {
    std::function<void()> fn;
    void OnClicked() override {
        if (fn) fn();
    }
};

class CADServerPageLogic final {
public:
    CADServerPageLogic(ADServerPageControls controls, IMessageBoxes& boxes, IADClientFactory& clients,
                       IThreadPoster& poster, std::function<void()> setModified);
    ~CADServerPageLogic();
    CADServerPageLogic(const CADServerPageLogic&) = delete;
    CADServerPageLogic& operator=(const CADServerPageLogic&) = delete;

    void LoadConfigItem(CADServerConfigItem* item);
    CADServerConfigItem* Item() const { return m_pItem; }

    // Button 1110.
    void OnTestConnection();
    // kMsgADTestDone.
    void OnTestDone();
    // The window goes: waits for a pending test.
    void OnDestroy();

    bool PortValid() const { return m_bPortValid; }
    bool TestPending() const { return m_pendingTest.valid(); }

    // What the task does: binds and gives the failure text, or an empty one.
    static std::string TestConnectionTask(IADClientFactory& clients, IThreadPoster& poster, std::string server,
                                          int32_t port, std::string user, std::string password, bool useSSL);

private:
    enum class EEdit { Server, Port, User, Password };
    void OnEdit(EEdit edit);
    void OnUseSSL();

    ADServerPageControls m_c;
    IMessageBoxes& m_boxes;
    IADClientFactory& m_clients;
    IThreadPoster& m_poster;
    std::function<void()> m_setModified;
    CADServerConfigItem* m_pItem = nullptr;
    bool m_bLoading = false;
    bool m_bPortValid = true;
    std::future<std::string> m_pendingTest;
    TextUpdateForwarder m_onServer, m_onPort, m_onUser, m_onPassword;
    ClickForwarder m_onUseSSL;
};

}  // namespace gui
