#pragma once
// Resource ids of the environment check library.
enum : unsigned {
    IDD_MDAC = 151,
    IDD_IE = 152,
    IDI_MDAC = 107,
    IDI_IE = 108,
    IDI_NOTE = 129,
    IDC_MESSAGE = 1006,
    IDC_LINK = 1053,
    IDC_CLOSE = 2,
    IDS_NO_BROWSER = 200,
    IDS_NO_BROWSER_SET = 201,
};
