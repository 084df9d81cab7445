#pragma once
#include "cmlib/env/resources.h"

#include <cstdint>
#include <string>

namespace kzhook {

namespace ids {
inline constexpr uint32_t kCaption = 100;
inline constexpr uint32_t kNoPrinter = 101;
inline constexpr uint32_t kSettingsCaption = 102;
inline constexpr uint32_t kDefaultPrinter = 103;
inline constexpr uint32_t kDestinationFile = 104;
inline constexpr uint32_t kDestinationPrinter = 105;
inline constexpr uint32_t kSaveFailed = 106; // folder, then the system's text for the failure
inline constexpr uint32_t kOkButton = 107;
inline constexpr uint32_t kCancelButton = 108;
inline constexpr uint32_t kNoPrinterInstalled = 109;
inline constexpr uint32_t kDestinationClipboard = 110;
inline constexpr uint32_t kPrintFileFailed = 111; // file, then the system's text
inline constexpr uint32_t kWindowGone = 112;      // the window's id
inline constexpr uint32_t kCaptureFailed = 113;
inline constexpr uint32_t kSavedTitle = 114;
inline constexpr uint32_t kSavedText = 115; // the file
inline constexpr uint32_t kPrintedTitle = 116;
inline constexpr uint32_t kPrintedText = 117;       // the printer
inline constexpr uint32_t kPrintedToFileText = 118; // the print file
inline constexpr uint32_t kCopiedTitle = 119;
inline constexpr uint32_t kCopiedText = 120; // the picture's size
inline constexpr uint32_t kChooseFolder = 121;
inline constexpr uint32_t kChoosePrintFile = 122;
inline constexpr uint32_t kPdfFilter = 123;
inline constexpr uint32_t kSettingsNotSaved = 124; // the registry key
inline constexpr uint32_t kIntervalRefused = 125;  // the longest interval
inline constexpr uint32_t kPortRefused = 126;

// Pages of the settings window, in page-number order.
inline constexpr uint32_t kCapturePage = 201;
inline constexpr uint32_t kIntegrationPage = 202;
inline constexpr uint32_t kAutoServicePage = 203;
inline constexpr uint32_t kRemoteServicePage = 204;

inline constexpr uint32_t kFolderEdit = 1201;
inline constexpr uint32_t kFormatList = 1202;
inline constexpr uint32_t kDestinationList = 1203;
inline constexpr uint32_t kPrinterList = 1204;
inline constexpr uint32_t kPrintFileEdit = 1205;
inline constexpr uint32_t kShowIconCheck = 1206;
inline constexpr uint32_t kFolderBrowse = 1207;
inline constexpr uint32_t kPrintFileBrowse = 1208;

inline constexpr uint32_t kAutoIntervalEdit = 1210;
inline constexpr uint32_t kAutoFolderEdit = 1211;
inline constexpr uint32_t kAutoFolderBrowse = 1212;
inline constexpr uint32_t kAutoFileEdit = 1213;
inline constexpr uint32_t kAutoFormatList = 1214;

inline constexpr uint32_t kRemotePortEdit = 1220;
inline constexpr uint32_t kRemoteSecureCheck = 1221;
} // namespace ids

// The component's own resources (it keeps them apart from its host's).
const cmlib::res::ResourceModule& OwnModule();
// What the user is shown: the language module that "deflang" names beside
// the component (libkzhook.CODE.rll), else the component's own resources.
const cmlib::res::ResourceModule& Texts();
// The language code of the module Texts() chose; empty for the component's own.
const std::string& TextsLanguage();

} // namespace kzhook
