#pragma once

// Link targets: the vendor's download pages of the two components, the same in every language.
namespace envprobe {
inline constexpr const char* kMdacDownload = "https://www.microsoft.com/en-us/download/details.aspx?id=5793";
inline constexpr const char* kIeDownload = "https://www.microsoft.com/en-us/download/internet-explorer.aspx";
// Modal pop-up with caption and system menu.
inline constexpr unsigned kDialogStyle = 0x1 | 0x2 | 0x4 | 0x8;
} // namespace envprobe
