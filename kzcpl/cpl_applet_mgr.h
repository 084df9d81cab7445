#pragma once
#include "cmlib/env/resources.h"
#include "kzcpl/cpl.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace cmlib {

inline constexpr int32_t kSOk = 0;
inline constexpr int32_t kEPointer = int32_t(0x80004003);
inline constexpr int32_t kEFail = int32_t(0x80004005);

// One row of the applet table: what the control panel shows for an applet.
struct CplAppletRow {
    int32_t iconId;
    int32_t nameId;
    int32_t descriptionId;
    intptr_t data;
};

// Where "registered with the control panel" is kept: on Linux, a desktop
// entry in the user's applications folder (see DesktopEntryRegistry).
class CplRegistry {
public:
    virtual ~CplRegistry() = default;
    virtual bool Register(const std::string& name, const std::string& libraryPath, const std::string& appletName,
                          const std::string& description, const cmlib::res::Image* icon) = 0;
    virtual bool Unregister(const std::string& name) = 0;
};

// Speaks the control panel protocol for a library's applets, answering from
// a static table; derived classes add the applets' behaviour.
class CCplAppletMgrHelper {
public:
    static constexpr int kInquiryExtended = 0;
    static constexpr int kInquiryFixed = 1;
    static constexpr uint32_t kMaxName = 30;
    static constexpr uint32_t kMaxDescription = 62;
    static constexpr size_t kMaxRegistrationName = 199;

    CCplAppletMgrHelper(std::span<const CplAppletRow> table, int inquiryMode, CplRegistry& registry);
    virtual ~CCplAppletMgrHelper() = default;

    virtual int32_t Register();
    virtual int32_t Unregister();
    virtual intptr_t Dispatch(cpl_window window, uint32_t message, intptr_t param1, intptr_t param2);
    virtual intptr_t Initialize() { return 1; }
    virtual void OpenApplet(uint32_t /*index*/) {}
    virtual intptr_t OnTwoArguments(intptr_t, intptr_t) { return 1; }
    virtual void StopApplet(uint32_t /*index*/) {}
    virtual void Exit() {}
    virtual int32_t RegistrationNameId() const { return -1; }

    // Set when the library is loaded: the library (icons) and the resource
    // module (strings).
    void SetModules(std::optional<cmlib::res::ResourceModule> library, cmlib::res::ResourceModule resources);

private:
    void FillExtended(uint32_t index, NEWCPLINFO& info) const;
    int32_t ChangeRegistration(bool add);

    std::span<const CplAppletRow> table_;
    int inquiryMode_;
    CplRegistry& registry_;
    std::optional<cmlib::res::ResourceModule> library_;
    cmlib::res::ResourceModule resources_;
};

} // namespace cmlib
