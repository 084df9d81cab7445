/*
 * Answers control panel messages from the static applet table and registers the table's first
 * applet with a CplRegistry. Dispatch routes each message to a virtual hook or fills the host's
 * record in place. FillExtended and ChangeRegistration read strings from the resource module and
 * icons from the library module, both set by SetModules, so their answers depend on SetModules
 * having run first.
 */
#include "kzcpl/cpl_applet_mgr.h"

#include <algorithm>
#include <cstring>

namespace cmlib {

namespace {

void CopyText(char* out, size_t room, const std::string& text, size_t maxLength) {
    // room must be at least 1 to leave space for the terminator. With szName (32 bytes) and
    // kMaxName 30, a 40-character name keeps 30 characters plus the NUL.
    size_t n = std::min({text.size(), maxLength, room - 1});
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

// The largest size of an icon: what a control panel shows best.
const res::Image* LargestIcon(const res::ResourceModule& module, uint32_t id) {
    const res::Image* best = nullptr;
    for (const res::Image& image : module.FindIcon(id))
        if (!best || image.size > best->size) best = &image;
    return best;
}

} // namespace

CCplAppletMgrHelper::CCplAppletMgrHelper(std::span<const CplAppletRow> table, int inquiryMode, CplRegistry& registry)
    : table_(table), inquiryMode_(inquiryMode), registry_(registry) {}

void CCplAppletMgrHelper::SetModules(std::optional<res::ResourceModule> library, res::ResourceModule resources) {
    library_ = std::move(library);
    resources_ = std::move(resources);
}

intptr_t CCplAppletMgrHelper::Dispatch(cpl_window, uint32_t message, intptr_t param1, intptr_t param2) {
    switch (message) {
    case CPL_INIT: return Initialize();
    case CPL_GETCOUNT: return intptr_t(table_.size());
    case CPL_INQUIRE:
        // Only the first row is ever answered, and only when the host asks about applet 0 and
        // passes a record to fill. Otherwise the record is left untouched and the answer is still
        // 0.
        if (inquiryMode_ == kInquiryFixed && param1 == 0 && param2 && !table_.empty()) {
            auto* info = reinterpret_cast<CPLINFO*>(param2);
            info->idIcon = table_[0].iconId;
            info->idName = table_[0].nameId;
            info->idInfo = table_[0].descriptionId;
            info->lData = table_[0].data;
        }
        return 0;
    case CPL_SELECT: return 0;
    // param1 carries the applet index the host chose.
    case CPL_DBLCLK: OpenApplet(uint32_t(param1)); return 0;
    case CPL_STOP: StopApplet(uint32_t(param1)); return 0;
    case CPL_EXIT: Exit(); return 0;
    case CPL_NEWINQUIRE:
        if (inquiryMode_ == kInquiryExtended && param1 == 0 && param2 && !table_.empty())
            FillExtended(0, *reinterpret_cast<NEWCPLINFO*>(param2));
        return 0;
    default: return 0;
    }
}

void CCplAppletMgrHelper::FillExtended(uint32_t index, NEWCPLINFO& info) const {
    const CplAppletRow& row = table_[index];
    // Only dwSize, hIcon, szName and szInfo are written; the other fields keep what the host put
    // there.
    info.dwSize = NEWCPLINFO_PROTOCOL_SIZE;
    info.hIcon = library_ ? LargestIcon(*library_, uint32_t(row.iconId)) : nullptr;
    CopyText(info.szName, sizeof info.szName, resources_.StringOr(uint32_t(row.nameId)), kMaxName);
    CopyText(info.szInfo, sizeof info.szInfo, resources_.StringOr(uint32_t(row.descriptionId)), kMaxDescription);
}

int32_t CCplAppletMgrHelper::Register() { return ChangeRegistration(true); }

int32_t CCplAppletMgrHelper::Unregister() { return ChangeRegistration(false); }

int32_t CCplAppletMgrHelper::ChangeRegistration(bool add) {
    // Returns E_POINTER when SetModules got no library. The default RegistrationNameId of -1 gives
    // an empty name and so E_FAIL.
    if (!library_) return kEPointer;
    int32_t nameId = RegistrationNameId();
    std::string name =
        nameId < 0 ? std::string() : resources_.StringOr(uint32_t(nameId)).substr(0, kMaxRegistrationName);
    if (name.empty() || table_.empty()) return kEFail;
    // Registration sends the name cut to 199 characters, the library path, and the first row's
    // name, description and largest icon. Unregistration needs only the name.
    bool done = add ? registry_.Register(name, library_->Path(), resources_.StringOr(uint32_t(table_[0].nameId)),
                                         resources_.StringOr(uint32_t(table_[0].descriptionId)),
                                         LargestIcon(*library_, uint32_t(table_[0].iconId)))
                    : registry_.Unregister(name);
    return done ? kSOk : kEFail;
}

} // namespace cmlib
