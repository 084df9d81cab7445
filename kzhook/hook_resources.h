#pragma once
#include "cmlib/env/resources.h"

#include <cstdint>

namespace kzhook {

namespace ids {
inline constexpr uint32_t kCaption = 100;
inline constexpr uint32_t kNoPrinter = 101;
inline constexpr uint32_t kSettingsCaption = 102;
inline constexpr uint32_t kDefaultPrinter = 103;
inline constexpr uint32_t kDestinationFile = 104;
inline constexpr uint32_t kDestinationPrinter = 105;
inline constexpr uint32_t kSaveFailed = 106;  // folder, then the system's text for the failure
inline constexpr uint32_t kOkButton = 107;
inline constexpr uint32_t kCancelButton = 108;

inline constexpr uint32_t kCapturePage = 201;
inline constexpr uint32_t kIntegrationPage = 202;

inline constexpr uint32_t kFolderEdit = 1201;
inline constexpr uint32_t kFormatList = 1202;
inline constexpr uint32_t kDestinationList = 1203;
inline constexpr uint32_t kPrinterList = 1204;
inline constexpr uint32_t kPrintFileEdit = 1205;
inline constexpr uint32_t kShowIconCheck = 1206;
} // namespace ids

// The component's own resources (it keeps them apart from its host's).
const cmlib::res::ResourceModule& OwnModule();
// What the user is shown: the language module that "deflang" names beside
// the component (libkzhook.CODE.rll), else the component's own resources.
const cmlib::res::ResourceModule& Texts();

} // namespace kzhook
