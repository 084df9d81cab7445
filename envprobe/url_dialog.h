#pragma once
#include <string>
#include <string_view>

class QWidget;

namespace envprobe {

// The modal dialog that names a missing component and links to its download
// page; DialogId is the template, 151 or 152.
template <unsigned DialogId>
class CURLDlgForXXX {
public:
    static constexpr size_t kMaxVersion = 23;

    explicit CURLDlgForXXX(std::string_view requiredVersion) : version_(requiredVersion.substr(0, kMaxVersion)) {}

    // Shows the dialog over owner (or centred on the screen) until it is
    // closed; returns its result (2 for Close), or -1 when it can't be shown.
    int DoModal(QWidget* owner);

private:
    std::string version_ = " ";
};

} // namespace envprobe
