#pragma once
#include "cmlib/env/resources.h"
#include "cmlib/service/instance_event.h"
#include "cmlib/service/instance_text.h"
#include "cmlib/service/tray_host.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace cmlib {

// Base of every hosted service: its names, and application mode, in which the
// service runs as a regular program on the Qt event loop with a hidden window,
// a tray icon whose menu has one item (Exit) and an instance event through
// which another process asks it to stop. Derived services add their work in
// OnPrepareRun (before the loop) and OnPrepareStop (after it).
class ntservice {
public:
    // A service's entry function for the service dispatcher.
    using ServiceMain = void (*)(uint32_t argc, char** argv);

    static constexpr uint32_t kExitCommand = 2;
    static constexpr size_t kMaxStringLength = 1024;

    // Loads the strings from the resource instance; the message-module name is
    // only meaningful to an installation and is not kept.
    ntservice(const res::ResourceModule& moduleInstance, uint32_t nameId, uint32_t displayNameId,
              uint32_t descriptionId, uint32_t fourthId, const char* messageModule);
    virtual ~ntservice();
    ntservice(const ntservice&) = delete;
    ntservice& operator=(const ntservice&) = delete;

    // Hooks of the hidden window.
    virtual void OnInitDialog();  // adds the tray icon
    virtual void OnEndSession();  // stop handler
    virtual void OnExitCommand(); // stop handler

    virtual uint32_t GetResourceID() const = 0;
    // 0 for stop (1) and shutdown (5), else 120 (a control this service does not take).
    virtual uint32_t OnServiceControl(uint32_t control, uint32_t eventType, void* eventData);
    virtual bool SupportsInstances() const { return false; }
    virtual ServiceMain GetServiceMain() const = 0;
    // Program path, then -iname "instance" when one is set, then -sname "name".
    virtual std::string GetServiceCommandLine() const;
    virtual const std::string& GetFourthString() const { return fourthString_; }
    // Application mode's single-instance test; the base keeps no instance event.
    virtual InstanceTest TestInstance() { return {}; }
    virtual void ApplyResourceModule() {}
    // A stop request from another process: true when a running instance
    // was stopped and none was left running.
    virtual bool SignalStop() { return false; }
    virtual uint32_t GetServiceType() const { return 0x10; }
    virtual uint32_t GetStartType() const { return 3; }
    virtual int32_t OnPrepareRun() { return 0; }
    virtual int32_t OnPrepareStop() { return 0; }
    // The program and arguments that show this service's icon in a process of
    // its own (tray_host.h), so that the service outlives its display; empty
    // (the default): the icon is shown by this process, which then ends with
    // its display.
    virtual std::vector<std::string> TrayHostCommand() const { return {}; }
    // The icon is first shown, its display went away or came back: once each.
    virtual void OnTrayDisplayChange(TrayDisplay /*change*/) {}

    // Appends "$" and the instance name to name and display name (each call
    // again) when the name is not empty and the service supports instances.
    void SetInstanceName(const std::string& instanceName);

    // Application mode: 0 after the loop (or at once when another instance
    // runs), -1 when OnPrepareRun or OnPrepareStop threw, kInstanceNameTaken
    // at once when another user's process holds the instance name: without
    // its instance event the service could neither be stopped by /ds nor
    // kept single, so it does not run.
    // kNoXDisplay at once in a Wayland session without an X display, which
    // it reports on the standard error.
    int32_t RunAsWindow();
    static constexpr int32_t kInstanceNameTaken = -2;
    static constexpr int32_t kNoXDisplay = -3;

    // From any thread: asks the hidden window to close, which becomes the Exit
    // command on the loop's thread.
    void PostCloseRequest();

    const std::string& Name() const noexcept { return name_; }
    const std::string& DisplayName() const noexcept { return displayName_; }
    const std::string& Description() const noexcept { return description_; }
    const std::string& InstanceName() const noexcept { return instanceName_; }
    const res::ResourceModule& ModuleInstance() const noexcept { return moduleInstance_; }
    bool IsServiceMode() const noexcept { return serviceMode_; }
    // An icon shown, or a tray host process running.
    bool HasTrayIcon() const noexcept;

protected:
    // Instance-event helpers for services that run as single instances. The
    // test keeps no event while in service mode.
    InstanceTest TestInstanceOf(const char* identifier);
    // StopInstancesAndReport for this user's running instances of the service.
    static bool StopInstancesOf(const char* identifier, std::string_view program,
                                const std::function<void(const StopReportLine&)>& log);

private:
    void CreateHiddenWindow();
    void AddTrayIcon();
    void RemoveTrayIcon();
    void DestroyHiddenWindow();
    void OnCommand(uint32_t commandId);
    void PostQuit();

    struct Window; // the hidden window, the tray icon or its host process (Qt objects)

    res::ResourceModule moduleInstance_;
    bool serviceMode_ = true;
    std::string name_;
    std::string displayName_;
    std::string description_;
    std::string fourthString_;
    std::string instanceName_;
    std::unique_ptr<Window> window_;
    int64_t loopThreadId_ = -1;
};

} // namespace cmlib
